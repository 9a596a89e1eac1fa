// vesk-listen: started at login. Sends its output to the log file, gives the control tool the
// search path of the user's login shell, and replaces itself with `veskctl listen`, which is
// installed beside it. Reads no options and no configuration.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "VeskKit/ListenerPath.hpp"
#include "VeskKit/internal/Platform.hpp"

int main(int /*argc*/, char** argv) {
  std::string home = vesk::platform::homeDirectory();
  if (home == "/") home.clear();  // so that each joined path has exactly one slash at the seam
  std::string ownLocation = vesk::platform::ownExecutable(argv[0]);
  std::string tool = (std::filesystem::path(ownLocation).parent_path() / "veskctl").string();

  // Only the last level is made: without ~/Library/Logs the output stays where it was.
  std::string logDirectory = home + "/Library/Logs/Vesk";
  ::mkdir(logDirectory.c_str(), 0700);
  std::string logFile = logDirectory + "/vesk.log";
  int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log >= 0) {
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    ::close(log);
  }

  // Asked afresh, not through the once-per-process value.
  std::string path = vesk::ListenerPath::merged(vesk::ListenerPath::fromShell(), home);
  ::setenv("PATH", path.c_str(), 1);

  char* arguments[] = {::strdup(tool.c_str()), ::strdup("listen"), nullptr};
  ::execv(tool.c_str(), arguments);
  int failure = errno;
  for (char* argument : arguments) std::free(argument);

  std::string message =
      "vesk-listen: couldn't start " + tool + ": " + std::strerror(failure) + "\n";
  ssize_t written = ::write(STDERR_FILENO, message.data(), message.size());
  static_cast<void>(written);
  return 1;
}
