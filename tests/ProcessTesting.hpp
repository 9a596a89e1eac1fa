#pragma once

// Helpers for tests that start child processes or open descriptors.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "VeskKit/internal/ChildProcess.hpp"
#include "tests/TempDir.hpp"

namespace vesk::process {

inline void PrintTo(const Exit& exit, std::ostream* out) {
  constexpr const char* kEndings[] = {"itself", "deadline", "outputLimit", "endAll"};
  *out << "Exit{status: " << (exit.status ? std::to_string(*exit.status) : "none") << ", output: \""
       << exit.output << "\", ending: " << kEndings[static_cast<int>(exit.ending)] << "}";
}

}  // namespace vesk::process

namespace vesk::testing {

// How many descriptors this process has open right now.
inline long openDescriptorCount() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                       std::filesystem::directory_iterator{});
}

// Whether this process has a child that has exited and was never reaped, or one that is
// still running.
inline bool hasChildren() { return ::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD; }

// Writes an executable script at `relative` in `directory`; returns its path.
inline std::filesystem::path writeScript(const TempDir& directory,
                                         const std::filesystem::path& relative,
                                         std::string_view text) {
  std::filesystem::path script = directory.write(relative, text);
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

// The process id written in `file`, or 0 when there is none (yet).
inline pid_t pidIn(const std::filesystem::path& file) {
  pid_t pid = 0;
  std::ifstream in(file);
  in >> pid;
  return in ? pid : 0;
}

// The process id written in `file` once it is there, waiting at most `limit`; 0 when it never
// came. Writers should rename a finished file into place.
inline pid_t awaitPidIn(const std::filesystem::path& file, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (pid_t pid = pidIn(file); pid > 0) return pid;
    if (std::chrono::steady_clock::now() >= end) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Whether process `pid` has ended (a zombie counts) or ends within `limit`.
inline bool awaitGone(pid_t pid, std::chrono::milliseconds limit) {
  int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (descriptor < 0) return errno == ESRCH;
  pollfd exited{.fd = descriptor, .events = POLLIN, .revents = 0};
  int ready = ::poll(&exited, 1, static_cast<int>(limit.count()));
  ::close(descriptor);
  return ready == 1;
}

// A pseudo-terminal of the test's own: a program writes to name() as to a terminal, and the
// test reads what it wrote, line by line, with "\n" line ends as written.
class Terminal {
 public:
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) return;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    const char* name =
        ::grantpt(master_) == 0 && ::unlockpt(master_) == 0 ? ::ptsname(master_) : nullptr;
    if (name == nullptr) return;
    name_ = name;
    // Held open here, so that what a program wrote stays readable after it has gone.
    terminal_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (terminal_ >= 0 && ::tcgetattr(terminal_, &mode) == 0) {
      mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      ::tcsetattr(terminal_, TCSANOW, &mode);
    }
  }
  ~Terminal() {
    if (terminal_ >= 0) ::close(terminal_);
    if (master_ >= 0) ::close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  [[nodiscard]] bool opened() const { return terminal_ >= 0; }
  [[nodiscard]] const std::string& name() const { return name_; }

  // Writes `text` to the terminal as a program would.
  void write(std::string_view text) const {
    ssize_t written = ::write(terminal_, text.data(), text.size());
    static_cast<void>(written);
  }

  // The next line written to the terminal, its line feed included; what came of it when no
  // line feed came within `limit`.
  std::string awaitLine(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    std::size_t lineEnd;
    while ((lineEnd = pending_.find('\n')) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd readable{.fd = master_, .events = POLLIN, .revents = 0};
      if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1) {
        return std::exchange(pending_, {});
      }
      char buffer[4096];
      ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) return std::exchange(pending_, {});
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
    std::string line = pending_.substr(0, lineEnd + 1);
    pending_.erase(0, lineEnd + 1);
    return line;
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
  std::string name_{};
  std::string pending_{};
};

}  // namespace vesk::testing
