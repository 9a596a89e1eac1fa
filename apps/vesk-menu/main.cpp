// vesk-menu: what the menu-bar application does, on a terminal. It watches the control tool's
// data directory through VeskKit and shows the glyph, the apps, the runs and their notices,
// the history, a run's progress and resume command, and the setup summaries.

#include <unistd.h>
#include <uv.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Instant.hpp"
#include "VeskKit/Locale.hpp"
#include "VeskKit/VeskPaths.hpp"
#include "apps/VeskApp/SetupAsk.hpp"
#include "apps/vesk-menu/Follow.hpp"
#include "apps/vesk-menu/Interactive.hpp"
#include "apps/vesk-menu/Options.hpp"
#include "apps/vesk-menu/Printed.hpp"

namespace {

using namespace vesk;
using namespace vesk::menu;

// NO_COLOR set to anything but "" turns colour off.
bool colourWanted() {
  const char* noColor = std::getenv("NO_COLOR");
  return noColor == nullptr || *noColor == '\0';
}

// Like the menu-bar application in Vesk.app/Contents/MacOS: the bundle is two folders up.
std::filesystem::path ownBundle(const char* argv0) {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) self = std::filesystem::absolute(argv0 != nullptr ? argv0 : "", error);
  return self.parent_path().parent_path().parent_path();
}

bool print(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
         std::fflush(stdout) == 0;
}

// Lets the handles closed on the way out be freed.
void closeLoop() {
  uv_loop_t* loop = uv_default_loop();
  uv_run(loop, UV_RUN_NOWAIT);
  uv_loop_close(loop);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  std::expected<Options, std::string> options = Options::parse(arguments);
  if (!options) {
    std::fprintf(stderr, "vesk-menu: %s\n%s", options.error().c_str(), kUsage.data());
    return 2;
  }
  VeskPaths paths = VeskPaths::current();
  bool colour = colourWanted();
  switch (options->mode) {
    case Options::Mode::help:
      return print(std::string(kUsage)) ? 0 : 1;
    case Options::Mode::once:
      return print(printedMenu(paths, currentInstant(), Calendar::current(), Locale::current(),
                               app::homeDirectory(), colour && ::isatty(STDOUT_FILENO)))
                 ? 0
                 : 1;
    case Options::Mode::history:
      return print(printedHistory(paths, currentInstant(), Calendar::current(), Locale::current(),
                                  colour && ::isatty(STDOUT_FILENO)))
                 ? 0
                 : 1;
    case Options::Mode::follow: {
      int status = runFollow(paths);
      closeLoop();
      return status;
    }
    case Options::Mode::screen: {
      if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        std::fprintf(stderr,
                     "vesk-menu: the menu wants a terminal; --once, --history and --follow work "
                     "without one\n");
        return 2;
      }
      int status = runScreen(paths, options->bundle.value_or(ownBundle(argv[0])), colour);
      closeLoop();
      return status;
    }
  }
  return 0;
}
