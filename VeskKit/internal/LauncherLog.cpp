#include "VeskKit/internal/LauncherLog.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "VeskKit/internal/Platform.hpp"

namespace vesk::platform {

std::string launcherLog(std::string_view home, const char* stateHome) {
#ifdef __APPLE__
  static_cast<void>(stateHome);
  return joined(home, "/Library/Logs/Vesk/vesk.log");
#else
  // A relative $XDG_STATE_HOME is invalid, and ignored as if unset.
  if (stateHome != nullptr && stateHome[0] == '/') return joined(stateHome, "/vesk/vesk.log");
  return joined(home, "/.local/state/vesk/vesk.log");
#endif
}

std::string launcherLog() { return launcherLog(homeDirectory(), std::getenv("XDG_STATE_HOME")); }

void makeLogFolder(std::string_view log) {
  std::string folder(log.substr(0, log.rfind('/')));
#ifdef __APPLE__
  ::mkdir(folder.c_str(), 0700);
#else
  // Each level from the top: an existing one is left as it is.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    ::mkdir(folder.substr(0, slash).c_str(), 0700);
    if (slash == std::string::npos) break;
  }
#endif
}

}  // namespace vesk::platform
