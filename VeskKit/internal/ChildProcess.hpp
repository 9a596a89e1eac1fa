#pragma once

// Starting a child program and collecting its output: the one place where the library
// creates processes (the login-shell query and the control-tool runner both come here).
// Every descriptor made here is close-on-exec, so children started at the same time from
// different threads never hold each other's pipes open.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vesk::process {

// How a child that runs too long is ended: `terminateAfter` from the start it gets SIGTERM
// when still running; `killAfter` later it gets SIGKILL when still running, and the read of
// its output ends then even if another process (one it started) keeps the pipe open.
struct Deadline {
  std::chrono::milliseconds terminateAfter{};
  std::chrono::milliseconds killAfter{};
  bool operator==(const Deadline&) const = default;
};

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
};

struct Exit {
  int status = 0;        // the exit code, or the number of the signal that ended the child
  std::string output{};  // every byte read from its standard output (and error, when merged)
  bool operator==(const Exit&) const = default;
};

// Starts the child, reads its output to the end, waits for it to exit and reaps it. Blocks
// the calling thread throughout; the child's signal mask is empty and its signals have
// their default actions. Throws std::system_error with the start's errno when the program
// cannot be started (missing, not executable, ...), or when no pipe can be made.
[[nodiscard]] Exit run(const Request& request);

}  // namespace vesk::process
