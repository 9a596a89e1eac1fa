#include "apps/vesk-tray/Launch.hpp"

#include <uv.h>

#include <cstdlib>

namespace vesk::tray::Launch {

std::vector<std::vector<std::string>> terminalCommands(const std::vector<std::string>& program,
                                                       std::string_view terminal) {
  auto list = [&](std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), program.begin(), program.end());
    return arguments;
  };
  std::vector<std::vector<std::string>> lists;
  if (!terminal.empty()) lists.push_back(list({std::string(terminal), "-e"}));
  lists.push_back(list({"xdg-terminal-exec"}));
  lists.push_back(list({"x-terminal-emulator", "-e"}));
  return lists;
}

std::vector<std::string> shell(std::string_view command) {
  return {"sh", "-c", std::string(command)};
}

bool start(uv_loop_s* loop, const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  uv_stdio_container_t stdio[3] = {};
  stdio[0].flags = UV_IGNORE;
  stdio[1].flags = UV_INHERIT_FD;
  stdio[1].data.fd = 1;
  stdio[2].flags = UV_INHERIT_FD;
  stdio[2].data.fd = 2;
  uv_process_options_t options{};
  options.file = argv[0];
  options.args = argv.data();
  options.stdio = stdio;
  options.stdio_count = 3;
  // Its own session: closing the tray does not end the terminal it opened.
  options.flags = UV_PROCESS_DETACHED;
  options.exit_cb = [](uv_process_t* process, std::int64_t, int) {
    uv_close(reinterpret_cast<uv_handle_t*>(process),
             [](uv_handle_t* handle) { delete reinterpret_cast<uv_process_t*>(handle); });
  };
  auto* process = new uv_process_t{};
  if (uv_spawn(loop, process, &options) != 0) {
    // A handle that failed to spawn still has to be closed before it is freed.
    uv_close(reinterpret_cast<uv_handle_t*>(process),
             [](uv_handle_t* handle) { delete reinterpret_cast<uv_process_t*>(handle); });
    return false;
  }
  // The tray does not wait for what it started; the handle only lets the loop reap it.
  uv_unref(reinterpret_cast<uv_handle_t*>(process));
  return true;
}

bool inTerminal(uv_loop_s* loop, const std::vector<std::string>& program) {
  const char* terminal = std::getenv("TERMINAL");
  for (const std::vector<std::string>& arguments :
       terminalCommands(program, terminal != nullptr ? terminal : "")) {
    if (start(loop, arguments)) return true;
  }
  return false;
}

bool openLink(uv_loop_s* loop, const std::string& link) { return start(loop, {"xdg-open", link}); }

}  // namespace vesk::tray::Launch
