#include "VeskKit/internal/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

extern char** environ;

namespace vesk::process {
namespace {

using Clock = std::chrono::steady_clock;

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

[[noreturn]] void throwErrno(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
};

// A started child that is reaped exactly once. Should the caller unwind before the child
// was reaped, the child is killed and reaped, so that no process or zombie is left behind.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (status_) return;
    ::kill(pid_, SIGKILL);
    waitBlocking();
  }

  // Whether the child has exited (reaping it if so), without blocking.
  bool hasExited() {
    if (status_) return true;
    int status = 0;
    pid_t result;
    do {
      result = ::waitpid(pid_, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid_ || (result < 0 && errno == ECHILD)) status_ = status;
    return status_.has_value();
  }

  void waitBlocking() {
    if (status_) return;
    int status = 0;
    pid_t result;
    do {
      result = ::waitpid(pid_, &status, 0);
    } while (result < 0 && errno == EINTR);
    status_ = status;
  }

  // Sends `signal` unless the child is reaped already (its id may belong to another
  // process by then).
  void signalIfRunning(int signal) {
    if (!hasExited()) ::kill(pid_, signal);
  }

  [[nodiscard]] pid_t pid() const { return pid_; }

  // The exit code, or the number of the signal that ended the child. Requires: reaped.
  [[nodiscard]] int status() const {
    int raw = status_.value_or(0);
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return WTERMSIG(raw);
    return raw;
  }

 private:
  pid_t pid_;
  std::optional<int> status_;
};

// The signals of a deadline, each sent at most once, at its time.
class Escalation {
 public:
  Escalation(const std::optional<Deadline>& deadline, Clock::time_point start) {
    if (!deadline) return;
    terminateAt_ = start + deadline->terminateAfter;
    killAt_ = *terminateAt_ + deadline->killAfter;
  }

  // The next time something is due; none when nothing more will be sent.
  [[nodiscard]] std::optional<Clock::time_point> next() const {
    if (terminateAt_ && !terminated_) return terminateAt_;
    if (killAt_ && !killed_) return killAt_;
    return std::nullopt;
  }

  void fireDue(Child& child, Clock::time_point now) {
    if (terminateAt_ && !terminated_ && now >= *terminateAt_) {
      terminated_ = true;
      child.signalIfRunning(SIGTERM);
    }
    if (killAt_ && !killed_ && now >= *killAt_) {
      killed_ = true;
      child.signalIfRunning(SIGKILL);
    }
  }

  // Whether the hard end has come: past it nobody waits for output any more.
  [[nodiscard]] bool isOver() const { return killed_; }

 private:
  std::optional<Clock::time_point> terminateAt_;
  std::optional<Clock::time_point> killAt_;
  bool terminated_ = false;
  bool killed_ = false;
};

// Milliseconds from now until `due` for poll(), rounded up; -1 (no limit) without one.
int pollTimeout(std::optional<Clock::time_point> due) {
  if (!due) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 60'000 ? 60'000 : static_cast<int>(left);
}

// Appends what can be read now; false at end of file or on a read error.
bool readAvailable(int fd, std::string& output) {
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && errno == EAGAIN;
  }
}

bool isReadableNow(int fd) {
  pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
  return ::poll(&entry, 1, 0) == 1;
}

void readToEnd(int fd, Child& child, Escalation& escalation, std::string& output) {
  for (;;) {
    pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
    int ready = ::poll(&entry, 1, pollTimeout(escalation.next()));
    if (ready < 0 && errno != EINTR) return;
    escalation.fireDue(child, Clock::now());
    if (escalation.isOver()) {
      // What was written before the hard end is still taken, within bounds, since a
      // process that keeps writing could otherwise hold the read forever.
      for (int round = 0; round < 16 && isReadableNow(fd); ++round) {
        if (!readAvailable(fd, output)) break;
      }
      return;
    }
    if (ready > 0 && !readAvailable(fd, output)) return;
  }
}

// A descriptor that becomes readable when the child exits (close-on-exec by nature), or -1.
// Called directly: this glibc's <sys/pidfd.h> lacks C linkage for C++ callers.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

void waitForExit(Child& child, Escalation& escalation) {
  // With a deadline the wait must end in time: a pidfd becomes readable when the child
  // exits. Without pidfd support the wait goes in short steps.
  UniqueFd exitSignal(escalation.next() ? openPidfd(child.pid()) : -1);
  while (!child.hasExited()) {
    std::optional<Clock::time_point> due = escalation.next();
    if (!due) {
      child.waitBlocking();
      return;
    }
    int timeout = pollTimeout(due);
    if (exitSignal) {
      pollfd entry{.fd = exitSignal.get(), .events = POLLIN, .revents = 0};
      ::poll(&entry, 1, timeout);
    } else {
      ::poll(nullptr, 0, timeout < 0 || timeout > 10 ? 10 : timeout);
    }
    escalation.fireDue(child, Clock::now());
  }
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

Exit run(const Request& request) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throwErrno(errno, "couldn't make a pipe");
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);

  SpawnSetup setup;
  if (request.input == Input::null) {
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), 1);
  if (request.errors == Errors::merged) {
    posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), 2);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  }
  sigset_t noSignals;
  sigemptyset(&noSignals);
  sigset_t allSignals;
  sigfillset(&allSignals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (request.ownSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&setup.attributes, flags);
  posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
  posix_spawnattr_setsigdefault(&setup.attributes, &allSignals);

  std::vector<std::string> argumentTexts;
  argumentTexts.reserve(request.arguments.size() + 1);
  argumentTexts.push_back(request.executable);
  argumentTexts.insert(argumentTexts.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv = pointers(argumentTexts);
  std::vector<std::string> environmentTexts =
      request.environment.value_or(std::vector<std::string>{});
  std::vector<char*> envp = pointers(environmentTexts);

  Clock::time_point start = Clock::now();
  pid_t pid = 0;
  int failure = ::posix_spawn(&pid, request.executable.c_str(), &setup.actions, &setup.attributes,
                              argv.data(), request.environment ? envp.data() : environ);
  if (failure != 0) throwErrno(failure, "couldn't start " + request.executable);
  Child child(pid);
  writeEnd.reset();

  Escalation escalation(request.deadline, start);
  Exit exit;
  readToEnd(readEnd.get(), child, escalation, exit.output);
  readEnd.reset();
  waitForExit(child, escalation);
  exit.status = child.status();
  return exit;
}

}  // namespace vesk::process
