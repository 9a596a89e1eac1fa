#pragma once

// Helpers for the tests that start the listener from a front end: the programs installed side
// by side in a folder of the test's own, and what a listener started that way must look like.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "VeskKit/ListenerState.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "VeskKit/VeskPaths.hpp"
#include "tests/ProcessTesting.hpp"

namespace vesk::testing {

// Copies the built `programs` into `folder`, as an installation puts them side by side.
inline void installBeside(const std::filesystem::path& folder,
                          std::initializer_list<std::filesystem::path> programs) {
  std::filesystem::create_directories(folder);
  for (const std::filesystem::path& program : programs)
    std::filesystem::copy_file(program, folder / program.filename());
}

// The process of the listener that state.json names, once a running one does, waiting at most
// `limit`; 0 when none came.
inline pid_t awaitListener(const VeskPaths& paths, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::optional<ListenerState> state = VeskFiles::state(paths);
    if (state && VeskFiles::isAlive(state->pid)) return state->pid;
    if (std::chrono::steady_clock::now() >= end) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// What the system tells of process `pid` in its file `name` ("stat", "cmdline").
inline std::string procFile(pid_t pid, std::string_view name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + std::string(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The arguments process `pid` runs with.
inline std::vector<std::string> argumentsOf(pid_t pid) {
  std::string all = procFile(pid, "cmdline");
  std::vector<std::string> arguments;
  for (std::size_t begin = 0, end; (end = all.find('\0', begin)) != std::string::npos;
       begin = end + 1)
    arguments.push_back(all.substr(begin, end - begin));
  return arguments;
}

// What keeps process `pid` from running on its own, apart from whoever started it: ended or a
// zombie, in another's session, a standard stream on anything but the null device or the
// launcher's log, any other open descriptor but a pipe whose two ends it holds itself (the
// stand-in's signal pipe). Empty when nothing does.
inline std::vector<std::string> detachmentFaults(pid_t pid) {
  std::string proc = "/proc/" + std::to_string(pid);
  std::string stat = procFile(pid, "stat");
  std::size_t name = stat.rfind(')');
  if (name == std::string::npos) return {"not running"};
  // After the name: state, parent, process group, session.
  char state = '?';
  long parent = 0, group = 0, session = 0;
  if (std::sscanf(stat.c_str() + name + 1, " %c %ld %ld %ld", &state, &parent, &group, &session) !=
      4)
    return {"unreadable " + proc + "/stat"};
  std::vector<std::string> faults;
  if (state == 'Z' || state == 'X') faults.push_back("ended, never reaped");
  if (session != pid) faults.push_back("in session " + std::to_string(session));
  std::error_code error;
  std::vector<std::pair<std::string, std::string>> open;  // descriptor, target
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", error))
    open.emplace_back(entry.path().filename().string(),
                      std::filesystem::read_symlink(entry.path(), error).string());
  auto held = [&](const std::string& target) {
    return std::count_if(open.begin(), open.end(), [&](const auto& d) { return d.second == target; });
  };
  for (const auto& [descriptor, target] : open) {
    bool standard = descriptor == "0" || descriptor == "1" || descriptor == "2";
    bool log = descriptor != "0" && target.ends_with("/vesk/vesk.log");
    bool ownPipe = !standard && target.starts_with("pipe:") && held(target) == 2;
    if (standard ? target == "/dev/null" || log : ownPipe) continue;
    faults.push_back("descriptor " + descriptor + " is " + target);
  }
  return faults;
}

// Ends process `pid`, not a child of the test, when the test ends.
class EndsWithTest {
 public:
  explicit EndsWithTest(pid_t pid) : pid_(pid) {}
  ~EndsWithTest() {
    if (pid_ > 0 && ::kill(pid_, SIGTERM) == 0) awaitGone(pid_, std::chrono::seconds(10));
  }
  EndsWithTest(const EndsWithTest&) = delete;
  EndsWithTest& operator=(const EndsWithTest&) = delete;

 private:
  pid_t pid_;
};

}  // namespace vesk::testing
