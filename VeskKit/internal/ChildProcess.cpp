#include "VeskKit/internal/ChildProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "VeskKit/internal/ChildExit.hpp"
#include "VeskKit/internal/Spawn.hpp"

extern char** environ;

namespace vesk::process {
namespace {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::milliseconds;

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

// A started child that is reaped exactly once. Whether it has exited is asked without reaping
// it, so that its pid (and the id of the process group it may lead) stays reserved until the
// run is over and no signal can reach another process. Should the caller unwind before the
// child was reaped, the child (with its group) is killed and reaped, so that no process or
// zombie is left behind.
class Child {
 public:
  Child(pid_t pid, bool leadsGroup) : pid_(pid), leadsGroup_(leadsGroup) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (reaped_) return;
    signal(SIGKILL);
    reap();
  }

  // Whether the child has exited, without blocking and without reaping it.
  bool hasExited() {
    if (exited_) return true;
    siginfo_t info{};
    int result;
    do {
      result = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (result < 0 && errno == EINTR);
    // ECHILD: the system has reaped it already (this process ignores SIGCHLD).
    exited_ = (result == 0 && info.si_pid == pid_) || (result < 0 && errno == ECHILD);
    return exited_;
  }

  // Waits for the child to exit and reaps it; its raw status, or nothing when the system
  // reaped it first and the status is lost.
  std::optional<int> reap() {
    if (reaped_) return status_;
    int status = 0;
    pid_t result;
    do {
      result = ::waitpid(pid_, &status, 0);
    } while (result < 0 && errno == EINTR);
    reaped_ = exited_ = true;
    if (result == pid_) status_ = status;
    return status_;
  }

  // Sends `number` to the child's process group when it leads one (members may outlive the
  // leader; the group's id stays reserved while any exists), else to the child while it runs.
  void signal(int number) {
    if (leadsGroup_ && !reaped_) {
      ::kill(-pid_, number);
    } else if (!hasExited()) {
      ::kill(pid_, number);
    }
  }

  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
  bool leadsGroup_;
  bool exited_ = false;
  bool reaped_ = false;
  std::optional<int> status_;
};

// The exit code, or the number of the signal that ended the child, of a raw wait status.
int exitStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return WTERMSIG(raw);
  return raw;
}

// The signals that end a child, each sent at most once, at its time: those of a deadline, and
// those of an ending asked for on the way (output limit, endAll).
class Escalation {
 public:
  Escalation(const std::optional<Deadline>& deadline, Clock::time_point start) {
    if (!deadline) return;
    terminateAt_ = start + deadline->terminateAfter;
    killAt_ = *terminateAt_ + deadline->killAfter;
  }

  // Ends the child from `now` on: SIGTERM at once, SIGKILL `grace` later (or when the
  // deadline has it, if sooner).
  void endNow(Clock::time_point now, std::chrono::milliseconds grace, Exit::Ending why) {
    if (ending_ == Exit::Ending::itself) ending_ = why;
    if (!terminated_) terminateAt_ = now;
    if (!killed_ && (!killAt_ || now + grace < *killAt_)) killAt_ = now + grace;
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
      if (ending_ == Exit::Ending::itself) ending_ = Exit::Ending::deadline;
      child.signal(SIGTERM);
    }
    if (killAt_ && !killed_ && now >= *killAt_) {
      killed_ = true;
      child.signal(SIGKILL);
    }
  }

  // Whether the hard end has come: past it nobody waits for output any more.
  [[nodiscard]] bool isOver() const { return killed_; }
  // What ended the run, once it is over.
  [[nodiscard]] Exit::Ending ending() const { return ending_; }

 private:
  std::optional<Clock::time_point> terminateAt_;
  std::optional<Clock::time_point> killAt_;
  bool terminated_ = false;
  bool killed_ = false;
  Exit::Ending ending_ = Exit::Ending::itself;
};

// The runs in progress, so that endAll can reach them. Each run is asked through a wake-up
// of its own that its poll watches; it sends its signals itself, on its own thread, so that
// only the thread that reaps a child ever signals it.
class Registry {
 public:
  struct Entry {
    platform::WakeUp wake{};
    std::optional<std::chrono::milliseconds> endGrace{};  // set when endAll asks
  };

  static Registry& instance() {
    // Never destroyed: runs on detached threads may still leave it while the process exits.
    static Registry* const registry = new Registry;
    return *registry;
  }

  std::uint64_t add(Entry& entry) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = ++lastId_;
    entries_.emplace(id, &entry);
    return id;
  }

  void remove(std::uint64_t id) {
    {
      std::lock_guard lock(mutex_);
      entries_.erase(id);
    }
    changed_.notify_all();
  }

  // The grace endAll gave `entry`, once it has asked; drains its wake-up.
  std::optional<std::chrono::milliseconds> endGrace(Entry& entry) {
    entry.wake.drain();
    std::lock_guard lock(mutex_);
    return entry.endGrace;
  }

  void endAll(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    std::vector<std::uint64_t> asked;
    for (auto& [id, entry] : entries_) {
      asked.push_back(id);
      entry->endGrace = grace;
      entry->wake.send();
    }
    // Past the SIGKILL only the reaping and a bounded read of what is left remain.
    changed_.wait_for(lock, grace + std::chrono::seconds(2), [&] {
      return std::ranges::none_of(asked, [&](std::uint64_t id) { return entries_.contains(id); });
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t lastId_ = 0;
  std::map<std::uint64_t, Entry*> entries_;
};

// A run's place in the registry, for as long as the run lasts.
class Registration {
 public:
  Registration() : id_(Registry::instance().add(entry_)) {}
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() { Registry::instance().remove(id_); }

  [[nodiscard]] const platform::WakeUp& wakeUp() const { return entry_.wake; }
  // When endAll has asked this run to end, its grace.
  std::optional<std::chrono::milliseconds> endGrace() {
    return Registry::instance().endGrace(entry_);
  }

 private:
  Registry::Entry entry_;
  std::uint64_t id_;
};

// Milliseconds from now until `due` for poll(), rounded up; -1 (no limit) without one.
int pollTimeout(std::optional<Clock::time_point> due) {
  if (!due) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 60'000 ? 60'000 : static_cast<int>(left);
}

enum class ReadResult { more, end, full };

// Appends what can be read now, up to `limit` bytes in all.
ReadResult readAvailable(int fd, std::string& output, std::size_t limit) {
  char buffer[65536];
  for (;;) {
    std::size_t room = limit - output.size();
    ssize_t got = ::read(fd, buffer, room < sizeof buffer ? room : sizeof buffer);
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
      return output.size() >= limit ? ReadResult::full : ReadResult::more;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && errno == EAGAIN ? ReadResult::more : ReadResult::end;
  }
}

bool isReadableNow(int fd) {
  pollfd entry{.fd = fd, .events = POLLIN, .revents = 0};
  return ::poll(&entry, 1, 0) == 1;
}

// Everything a run waits on: the child, its deadline and a request of endAll.
struct Watch {
  Child& child;
  Escalation& escalation;
  Registration& registration;

  // Takes in a request of endAll, if one came, and sends what is due.
  void update(bool woken) {
    Clock::time_point now = Clock::now();
    if (woken) {
      if (std::optional<std::chrono::milliseconds> grace = registration.endGrace()) {
        escalation.endNow(now, *grace, Exit::Ending::endAll);
      }
    }
    escalation.fireDue(child, now);
  }
};

void readToEnd(int fd, Watch& watch, std::size_t limit, Duration outputGrace, std::string& output) {
  if (limit == 0) {
    watch.escalation.endNow(Clock::now(), outputGrace, Exit::Ending::outputLimit);
    watch.update(false);
    return;
  }
  for (;;) {
    pollfd entries[] = {
        {.fd = fd, .events = POLLIN, .revents = 0},
        {.fd = watch.registration.wakeUp().descriptor(), .events = POLLIN, .revents = 0}};
    int ready = ::poll(entries, 2, pollTimeout(watch.escalation.next()));
    if (ready < 0 && errno != EINTR) return;
    watch.update(ready > 0 && entries[1].revents != 0);
    if (watch.escalation.isOver()) {
      // What was written before the hard end is still taken, within bounds, since a
      // process that keeps writing could otherwise hold the read forever.
      for (int round = 0; round < 16 && isReadableNow(fd); ++round) {
        if (readAvailable(fd, output, limit) != ReadResult::more) break;
      }
      return;
    }
    if (ready <= 0 || entries[0].revents == 0) continue;
    ReadResult result = readAvailable(fd, output, limit);
    if (result == ReadResult::end) return;
    if (result == ReadResult::full) {
      // Closing the read end, which the caller does next, stops a writer with SIGPIPE.
      watch.escalation.endNow(Clock::now(), outputGrace, Exit::Ending::outputLimit);
      watch.update(false);
      return;
    }
  }
}

// The wait ends in time for a deadline or endAll.
void waitForExit(Watch& watch) {
  platform::ChildExit exit(watch.child.pid());
  while (!watch.child.hasExited()) {
    bool woken = exit.await(watch.registration.wakeUp(), pollTimeout(watch.escalation.next()));
    watch.update(woken);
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
  if (int failure = platform::closeOnExecPipe(ends); failure != 0) {
    throwErrno(failure, "couldn't make a pipe");
  }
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

  // Registered before the start, so that an endAll from now on reaches this run.
  Registration registration;
  Clock::time_point start = Clock::now();
  pid_t pid = 0;
  int failure = platform::spawn(pid, request.executable.c_str(), &setup.actions, &setup.attributes,
                                argv.data(), request.environment ? envp.data() : environ);
  if (failure != 0) throwErrno(failure, "couldn't start " + request.executable);
  Child child(pid, request.ownSession);
  writeEnd.reset();

  Escalation escalation(request.deadline, start);
  Watch watch{.child = child, .escalation = escalation, .registration = registration};
  Duration outputGrace = request.deadline ? request.deadline->killAfter : defaultKillGrace;
  Exit exit;
  readToEnd(readEnd.get(), watch, request.keepAtMost.value_or(std::string().max_size()),
            outputGrace, exit.output);
  readEnd.reset();
  waitForExit(watch);
  if (std::optional<int> status = child.reap()) exit.status = exitStatus(*status);
  exit.ending = escalation.ending();
  return exit;
}

void endAll(std::chrono::milliseconds grace) { Registry::instance().endAll(grace); }

}  // namespace vesk::process
