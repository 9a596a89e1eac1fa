#pragma once

// Starting the person's own programs: a shell command in their terminal, a link in their
// browser. Outside text is only ever one argument of an argument list, never spliced into a
// command line.

#include <string>
#include <string_view>
#include <vector>

struct uv_loop_s;

namespace vesk::tray::Launch {

// The argument lists to try, in order, to run `program` (a program and its arguments) in a
// terminal: `terminal` (the value of $TERMINAL) when not empty, then xdg-terminal-exec, then
// x-terminal-emulator. `program` is appended as it is, one argument each.
[[nodiscard]] std::vector<std::vector<std::string>> terminalCommands(
    const std::vector<std::string>& program, std::string_view terminal);

// `sh -c <command>`: the shell command as one argument.
[[nodiscard]] std::vector<std::string> shell(std::string_view command);

// Starts `arguments` (the program, found on PATH, and its arguments) without waiting for it;
// the loop reaps it when it ends. False when it could not be started.
bool start(uv_loop_s* loop, const std::vector<std::string>& arguments);

// Runs `program` in the first terminal of terminalCommands that starts, with $TERMINAL read
// now. False when none did.
bool inTerminal(uv_loop_s* loop, const std::vector<std::string>& program);

// Opens `link` with xdg-open. False when it could not be started.
bool openLink(uv_loop_s* loop, const std::string& link);

}  // namespace vesk::tray::Launch
