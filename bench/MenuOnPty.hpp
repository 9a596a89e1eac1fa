#pragma once

// vesk-menu driven on a pseudo-terminal, for the benchmarks that time what reaches its screen.
// The including program defines VESK_MENU, the path of the vesk-menu to run.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/VeskApp/DataRead.hpp"
#include "bench/ProcessFacts.hpp"

namespace vesk::bench {

// Every frame ends with the keys' line, and that line ends with this.
inline constexpr std::string_view kFrameEnd = "q quit";

// Waits until `file` was written long enough ago that its stamp tells all, so that a refresh
// does not read it again just in case.
inline void settle(const std::filesystem::path& file) {
  for (std::optional<FileStamp> stamp; (stamp = FileStamp::of(file)) && stamp->racyNow();) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// vesk-menu on the data directory, full screen on a pseudo-terminal of 120 by 40, with
// `arguments`; `awaited` is what its first frame shows.
class Menu {
 public:
  explicit Menu(const std::filesystem::path& home, std::vector<std::string> arguments = {},
                std::string_view awaited = "") {
    winsize size{.ws_row = 40, .ws_col = 120, .ws_xpixel = 0, .ws_ypixel = 0};
    int terminal = -1;
    pid_ = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      ::setenv("VESK_HOME", home.c_str(), 1);
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LANG", "C.UTF-8", 1);
      std::vector<char*> argv{const_cast<char*>(VESK_MENU)};
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::execv(VESK_MENU, argv.data());
      ::_exit(127);
    }
    terminal_ = terminal;
    if (!readUntil(awaited, kFrameEnd)) {
      stop();  // no destructor runs for an object whose constructor throws
      throw std::runtime_error("vesk-menu drew nothing");
    }
  }
  ~Menu() { stop(); }
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }

  void type(std::string_view keys) const {
    if (::write(terminal_, keys.data(), keys.size()) < 0) throw std::runtime_error("write");
  }

  // Reads what vesk-menu writes until `first` and then `last` have come; false after 60 s.
  bool readUntil(std::string_view first, std::string_view last) {
    std::string seen;
    std::size_t from = std::string::npos;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
      if (from == std::string::npos) {
        std::size_t at = seen.find(first);
        if (at != std::string::npos) from = at + first.size();
      }
      if (from != std::string::npos && seen.find(last, from) != std::string::npos) return true;
      pollfd ready{.fd = terminal_, .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, 1000) <= 0) continue;
      char buffer[65536];
      ssize_t got = ::read(terminal_, buffer, sizeof buffer);
      if (got <= 0) return false;
      seen.append(buffer, static_cast<std::size_t>(got));
    }
    return false;
  }

  // Reads whatever is waiting, so that the next measure starts on a quiet terminal.
  void drain() const {
    pollfd ready{.fd = terminal_, .events = POLLIN, .revents = 0};
    char buffer[65536];
    while (::poll(&ready, 1, 20) > 0 && ::read(terminal_, buffer, sizeof buffer) > 0) {
    }
  }

  // A line of /proc/<pid>/status in kB ("VmRSS", "VmHWM").
  [[nodiscard]] double statusKb(std::string_view key) const { return statusValue(pid_, key); }

  // The terminal's side this program reads, to poll beside other descriptors.
  [[nodiscard]] int terminal() const { return terminal_; }

  // Reads what vesk-menu writes within `wait` (and what follows at once); how many frames
  // ended in it.
  int frames(std::chrono::milliseconds wait) {
    int ended = 0;
    pollfd ready{.fd = terminal_, .events = POLLIN, .revents = 0};
    for (int timeout = static_cast<int>(wait.count()); ::poll(&ready, 1, timeout) > 0;
         timeout = 0) {
      char buffer[65536];
      ssize_t got = ::read(terminal_, buffer, sizeof buffer);
      if (got <= 0) break;
      // The end of the last read goes first, as the end of a frame may be cut between reads.
      tail_.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t at = tail_.find(kFrameEnd); at != std::string::npos;
           at = tail_.find(kFrameEnd, at + kFrameEnd.size())) {
        ++ended;
      }
      std::size_t keep = std::min(tail_.size(), kFrameEnd.size() - 1);
      tail_.erase(0, tail_.size() - keep);
    }
    return ended;
  }

 private:
  void stop() const {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(terminal_);
  }

  pid_t pid_ = -1;
  int terminal_ = -1;
  std::string tail_{};
};

}  // namespace vesk::bench
