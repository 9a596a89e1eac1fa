#pragma once

// A child process left running in the background while a test goes on: its standard output
// and error come through one pipe, its standard input is the null device.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::testing {

class Spawned {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts `arguments[0]` (a path) with `arguments` and `environment` ("NAME=value").
  Spawned(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    output_ = pipe[0];
  }

  ~Spawned() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }

  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;

  [[nodiscard]] bool started() const { return pid_ > 0; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  void signal(int number) const {
    if (pid_ > 0) ::kill(pid_, number);
  }

  // Reads until the output holds `text` or `limit` has passed; whether it does.
  bool awaitOutput(std::string_view text, std::chrono::milliseconds limit) {
    Clock::time_point end = Clock::now() + limit;
    while (seen_.find(text) == std::string::npos) {
      if (!readSome(end)) break;
    }
    return seen_.find(text) != std::string::npos;
  }

  // Waits up to `limit` for the child to exit, reading its output to the end; its exit
  // status (or 128 + the signal that ended it), or nothing when it still runs.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    Clock::time_point end = Clock::now() + limit;
    while (readSome(end)) {
    }
    int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (descriptor >= 0) {
      pollfd exited{.fd = descriptor, .events = POLLIN, .revents = 0};
      ::poll(&exited, 1, millisecondsUntil(end));
      ::close(descriptor);
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  [[nodiscard]] const std::string& output() const { return seen_; }

 private:
  static int millisecondsUntil(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

  // Reads what comes before `end`; false at the end of the output or of the time.
  bool readSome(Clock::time_point end) {
    if (output_ < 0) return false;
    pollfd ready{.fd = output_, .events = POLLIN, .revents = 0};
    int polled = ::poll(&ready, 1, millisecondsUntil(end));
    if (polled < 0 && errno == EINTR) return true;
    if (polled <= 0) return false;
    char buffer[4096];
    ssize_t got = ::read(output_, buffer, sizeof buffer);
    if (got <= 0) {
      ::close(output_);
      output_ = -1;
      return false;
    }
    seen_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  std::string seen_{};
};

}  // namespace vesk::testing
