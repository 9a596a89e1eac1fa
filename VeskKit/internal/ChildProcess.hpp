#pragma once

// Starting a child program and collecting its output: the one place where the library
// creates processes (the login-shell query and the control-tool runner both come here).
// Every descriptor made here is close-on-exec, so children started at the same time from
// different threads never hold each other's pipes open.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vesk::process {

// How a child that runs too long is ended: `terminateAfter` from the start it gets SIGTERM
// when still running; `killAfter` later it gets SIGKILL when still running, and the read of
// its output ends then even if another process (one it started) keeps the pipe open. A child
// that leads a session of its own is signalled with its whole process group, so that what its
// start-up files left behind ends with it.
struct Deadline {
  std::chrono::milliseconds terminateAfter{};
  std::chrono::milliseconds killAfter{};
  bool operator==(const Deadline&) const = default;
};

// The grace between SIGTERM and SIGKILL where nothing else gives one.
inline constexpr std::chrono::milliseconds defaultKillGrace{2'000};

// Where the child's standard input comes from.
enum class Input { inherit, null };
// Where the child's standard error goes: the null device, or the same pipe as its standard
// output, so that the two interleave in the order written.
enum class Errors { null, merged };

struct Request {
  std::string executable{};              // a path; no search along PATH
  std::vector<std::string> arguments{};  // after argv[0], which is `executable`
  // "NAME=value" entries; none: this process's environment as it is at the start.
  std::optional<std::vector<std::string>> environment{};
  Input input = Input::inherit;
  Errors errors = Errors::merged;
  // Start the child in a session of its own, without a controlling terminal, so that an
  // interactive shell cannot take the terminal's foreground from the caller.
  bool ownSession = false;
  // None: wait as long as the child keeps its output open and runs.
  std::optional<Deadline> deadline{};
  // At most this many bytes of output are kept. Once it is reached the output is no longer
  // read and the child is ended as at a deadline: SIGTERM now, SIGKILL the deadline's
  // `killAfter` (else defaultKillGrace) later. None: everything is kept.
  std::optional<std::size_t> keepAtMost{};
};

struct Exit {
  // What ended the run: the child by itself, or one of the ways it is ended.
  enum class Ending { itself, deadline, outputLimit, endAll };

  // The exit code, or the number of the signal that ended the child. None when the system
  // reaped the child itself and its status is lost (this process ignores SIGCHLD): never a
  // made-up one.
  std::optional<int> status{};
  std::string output{};  // every byte read from its standard output (and error, when merged)
  Ending ending = Ending::itself;
  bool operator==(const Exit&) const = default;
};

// Starts the child, reads its output to the end, waits for it to exit and reaps it. Blocks
// the calling thread throughout; the child's signal mask is empty and its signals have
// their default actions. Throws std::system_error with the start's errno when the program
// cannot be started (missing, not executable, ...), or when no pipe can be made.
[[nodiscard]] Exit run(const Request& request);

// Ends every child that run() started in this process and whose run has not returned, as a
// deadline would: SIGTERM now, SIGKILL `grace` later to those still running. Those runs then
// return as usual (Ending::endAll). Blocks until they have returned, about `grace` at most;
// runs that start during the call are not ended. Any thread may call it.
void endAll(std::chrono::milliseconds grace);

}  // namespace vesk::process
