#pragma once

// Finding the control tool `veskctl` and running it with an argument list.

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

struct VeskCommand {
  // What one run of the program gave.
  struct Result {
    // The exit code; for a child ended by a signal, the signal's number.
    int status = 0;
    // Standard output and standard error interleaved in the order written, as UTF-8 (each
    // invalid sequence replaced by U+FFFD), not trimmed.
    std::string output{};
    bool operator==(const Result&) const = default;
  };

  std::filesystem::path executable{};  // the veskctl program to run

  // The first of these that `isExecutable` accepts: `bundle`/Contents/Helpers/veskctl,
  // ~/.bun/bin/veskctl (~ as the current home directory), /opt/homebrew/bin/veskctl,
  // /usr/local/bin/veskctl. Nothing when none passes.
  [[nodiscard]] static std::optional<VeskCommand> locate(
      const std::filesystem::path& bundle,
      const std::function<bool(const std::string&)>& isExecutable);
  // The same with the file system's test: an executable regular file.
  [[nodiscard]] static std::optional<VeskCommand> locate(const std::filesystem::path& bundle);

  // Runs `executable` with `arguments` (without the program name) on a background thread
  // of its own, and returns at once. The child inherits this process's environment and
  // standard input, with PATH set to ListenerPath::value() (the first run of a process may
  // wait for the login shell) and NO_COLOR to "1". The result comes when the child has closed
  // its output and exited. get() throws std::system_error when the program cannot be started,
  // and (with ECHILD) when its exit status cannot be known: a process that ignores SIGCHLD has
  // the system reap its children, and their statuses are lost. With a `deadline`, a child
  // still running that long after its start gets SIGTERM, and two seconds later SIGKILL; the
  // run then ends even if a process it started keeps the output open. Any thread may call it;
  // dropping the future does not wait for the child. endAll() ends it early.
  [[nodiscard]] std::future<Result> run(
      std::vector<std::string> arguments,
      std::optional<std::chrono::milliseconds> deadline = std::nullopt) const;

  // Ends every child this library started in this process that still runs (runs of any
  // VeskCommand, and a login-shell query in progress), for a program on its way out: SIGTERM
  // now, SIGKILL `grace` later to those still running. Blocks until their runs are over,
  // about `grace` at most; their futures then hold what the children gave (the status the
  // signal's number), as at a deadline. Runs started during or after the call go on as usual.
  // Any thread may call it.
  static void endAll(std::chrono::milliseconds grace = std::chrono::seconds(2));

  bool operator==(const VeskCommand&) const = default;
};

}  // namespace vesk
