// vesk-listen: started at login. Sends its output to its log file, gives the control tool the
// search path of the user's login shell, and replaces itself with `veskctl listen`, which is
// installed beside it. Reads no options and no configuration.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "VeskKit/ListenerPath.hpp"
#include "VeskKit/internal/LauncherLog.hpp"
#include "VeskKit/internal/OwnExecutable.hpp"
#include "VeskKit/internal/Platform.hpp"

namespace {

// Writes `text` in one write; what cannot be written is lost, as there is nowhere else to say so.
void writeTo(int descriptor, std::string_view text) {
  ssize_t written = ::write(descriptor, text.data(), text.size());
  static_cast<void>(written);
}

}  // namespace

int main(int /*argc*/, char** argv) {
  std::string home = vesk::platform::homeDirectory();
  std::string ownLocation = vesk::platform::ownExecutable(argv[0]);
  std::string tool = (std::filesystem::path(ownLocation).parent_path() / "veskctl").string();

  // A person who started the launcher by hand sees its failure on the terminal too, not only
  // in the log. Close-on-exec: the control tool does not inherit it.
  int terminal = ::isatty(STDERR_FILENO) == 1 ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;

  // Where the log cannot be made, the output stays where it was.
  std::string logFile = vesk::platform::launcherLog(home, std::getenv("XDG_STATE_HOME"));
  vesk::platform::makeLogFolder(logFile);
  int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log >= 0) {
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    if (log > STDERR_FILENO) {
      ::close(log);
    } else if (log != STDIN_FILENO) {
      // Started with standard output or error closed, `open` gave that very descriptor: it is
      // the stream now, so it stays open, and goes on to the control tool.
      ::fcntl(log, F_SETFD, 0);
    }
  } else if (terminal >= 0) {
    // Standard error is still the terminal: one copy of the failure is enough.
    ::close(terminal);
    terminal = -1;
  }

  // Asked afresh, not through the once-per-process value.
  vesk::ListenerPath::ShellAnswer answer = vesk::ListenerPath::ask();
  if (!answer.path) {
    writeTo(STDERR_FILENO,
            "vesk-listen: PATH holds only the default directories: the login shell " +
                answer.shell + " " + answer.problem + "\n");
  }
  std::string path = vesk::ListenerPath::merged(answer.path, home);
  ::setenv("PATH", path.c_str(), 1);

  char* arguments[] = {::strdup(tool.c_str()), ::strdup("listen"), nullptr};
  ::execv(tool.c_str(), arguments);
  int failure = errno;
  for (char* argument : arguments) std::free(argument);

  std::string message =
      "vesk-listen: couldn't start " + tool + ": " + std::strerror(failure) + "\n";
  writeTo(STDERR_FILENO, message);
  if (terminal >= 0) writeTo(terminal, message);
  return 1;
}
