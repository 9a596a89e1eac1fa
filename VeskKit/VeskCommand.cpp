/*
 * Finds the veskctl program and runs it without holding up the caller. locate tries fixed places
 * in order and gives a command for the first that passes. run prepares the request and copies the
 * environment on the calling thread, then leaves the blocking work to a detached thread. A promise
 * links that thread to the returned future and carries either the result or the exception.
 */
#include "VeskKit/VeskCommand.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "VeskKit/ListenerPath.hpp"
#include "VeskKit/internal/ChildProcess.hpp"
#include "VeskKit/internal/Platform.hpp"
#include "VeskKit/internal/Utf8.hpp"

namespace vesk {
namespace {

// `path` with a leading "~" replaced by the current home directory.
std::string expandTilde(std::string_view path) {
  // Only the first character is looked at: "~/.bun/bin/veskctl" leaves "/.bun/bin/veskctl" to be
  // joined to the home directory.
  if (!path.starts_with('~')) return std::string(path);
  return platform::joined(platform::homeDirectory(), path.substr(1));
}

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a program passes. The regular-file test is needed
  // because access with X_OK also succeeds for a directory that may be searched.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The child's environment: `table` with PATH set to the login-shell search path and
// NO_COLOR to "1".
std::vector<std::string> childEnvironment(std::map<std::string, std::string> table) {
  // Assigning replaces an inherited value, and the map holds a name once, so the child gets no
  // second PATH entry.
  table["PATH"] = ListenerPath::value();
  table["NO_COLOR"] = "1";
  std::vector<std::string> entries;
  entries.reserve(table.size());
  for (const auto& [name, text] : table) entries.push_back(name + "=" + text);
  return entries;
}

}  // namespace

std::optional<VeskCommand> VeskCommand::locate(
    const std::filesystem::path& bundle,
    const std::function<bool(const std::string&)>& isExecutable) {
  std::filesystem::path helper = bundle / "Contents/Helpers/veskctl";
  if (isExecutable(helper.string())) return VeskCommand{.executable = helper};
  for (std::string_view candidate :
       {"~/.bun/bin/veskctl", "/opt/homebrew/bin/veskctl", "/usr/local/bin/veskctl"}) {
    std::string path = expandTilde(candidate);
    if (isExecutable(path)) return VeskCommand{.executable = path};
  }
  return std::nullopt;
}

std::optional<VeskCommand> VeskCommand::locate(const std::filesystem::path& bundle) {
  return locate(bundle, isExecutableFile);
}

std::future<VeskCommand::Result> VeskCommand::run(
    std::vector<std::string> arguments, std::optional<std::chrono::milliseconds> deadline) const {
  // Shared because the task is moved towards the thread: if the thread cannot start, the last
  // catch still needs the promise.
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> future = promise->get_future();
  process::Request request{
      .executable = executable.string(),
      .arguments = std::move(arguments),
      .environment = std::nullopt,
      .input = process::Input::inherit,
      .errors = process::Errors::merged,
      .ownSession = false,
      .deadline = std::nullopt,
  };
  if (deadline)
    request.deadline =
        process::Deadline{.terminateAfter = *deadline, .killAfter = process::defaultKillGrace};
  // Read here, on the caller's thread, so that a later setenv elsewhere cannot race with it.
  std::map<std::string, std::string> environment = platform::environment();

  auto task = [promise, request = std::move(request),
               environment = std::move(environment)]() mutable {
    try {
      // Done on the worker thread, since asking for the search path may wait for the login shell.
      request.environment = childEnvironment(std::move(environment));
      process::Exit exit = process::run(request);
      if (!exit.status) {
        throw std::system_error(ECHILD, std::generic_category(),
                                "couldn't learn how " + request.executable + " ended");
      }
      promise->set_value(Result{.status = *exit.status, .output = utf8::decodeLossy(exit.output)});
    } catch (...) {
      // An exception that left the thread's function would terminate the process; stored here, it
      // is rethrown by get().
      promise->set_exception(std::current_exception());
    }
  };
  try {
    // A future taken from a promise does not wait when destroyed, so with the thread detached the
    // caller may drop it at once.
    std::thread(std::move(task)).detach();
  } catch (const std::system_error&) {
    promise->set_exception(std::current_exception());
  }
  return future;
}

void VeskCommand::endAll(std::chrono::milliseconds grace) { process::endAll(grace); }

}  // namespace vesk
