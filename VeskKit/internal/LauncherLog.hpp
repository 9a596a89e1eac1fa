#pragma once

// Where the launcher, vesk-listen, keeps its log: its own output and the control tool's, and
// the line that says why a start failed, which the front ends show.

#include <string>
#include <string_view>

namespace vesk::platform {

// The log for home directory `home`: on macOS `home`/Library/Logs/Vesk/vesk.log; elsewhere in
// the XDG state folder, `stateHome`/vesk/vesk.log when `stateHome` (the value of
// $XDG_STATE_HOME, null when unset) is an absolute path, else `home`/.local/state/vesk/vesk.log.
[[nodiscard]] std::string launcherLog(std::string_view home, const char* stateHome);

// The log of the current user ($HOME, else the password database) in this environment.
[[nodiscard]] std::string launcherLog();

// Makes the folder of `log` with mode 0700: on macOS its last level alone (without
// ~/Library/Logs there is no log); elsewhere every level that is missing. What fails is left
// for the opening of the log to find.
void makeLogFolder(std::string_view log);

}  // namespace vesk::platform
