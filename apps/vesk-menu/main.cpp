// vesk-menu: what the menu-bar application does, on a terminal. It watches the control tool's
// data directory through VeskKit and shows the glyph, the apps, the runs and their notices,
// the history, a run's progress and resume command, and the setup summaries.

#include <signal.h>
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
#include "VeskKit/VeskCommand.hpp"
#include "VeskKit/VeskPaths.hpp"
#include "apps/VeskApp/Autostart.hpp"
#include "apps/VeskApp/Programs.hpp"
#include "apps/VeskApp/Home.hpp"
#include "apps/vesk-menu/Follow.hpp"
#include "apps/vesk-menu/Interactive.hpp"
#include "apps/vesk-menu/Options.hpp"
#include "apps/vesk-menu/Printed.hpp"
#include "apps/vesk-menu/TerminalText.hpp"
#include "apps/vesk-menu/Terminfo.hpp"

namespace {

using namespace vesk;
using namespace vesk::menu;

// NO_COLOR set to anything but "" turns colour off.
bool colourWanted() {
  const char* noColor = std::getenv("NO_COLOR");
  return noColor == nullptr || *noColor == '\0';
}

// Whether the terminal of $TERM can take the full screen; one that cannot (TERM=dumb, an
// editor's shell buffer) gets plain lines, as a pipe does: no colour, no cursor movement.
bool fullScreenTerminal() {
  const char* term = std::getenv("TERM");
  return addressesCursor(term != nullptr ? std::optional<std::string_view>(term) : std::nullopt,
                         terminfoFolders());
}

// Like the menu-bar application in Vesk.app/Contents/MacOS: the bundle is two folders up.
std::filesystem::path ownBundle(const char* argv0) {
  return app::ownProgram(argv0).parent_path().parent_path().parent_path();
}

bool print(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
         std::fflush(stdout) == 0;
}

// The menu as --once prints it; the exit status.
int printMenu(const VeskPaths& paths, bool colour) {
  return print(printedMenu(paths, currentInstant(), Calendar::current(), Locale::current(),
                           app::homeDirectory(), colour))
             ? 0
             : 1;
}

// Lets the handles closed on the way out be freed.
void closeLoop() {
  uv_loop_t* loop = uv_default_loop();
  uv_run(loop, UV_RUN_NOWAIT);
  uv_loop_close(loop);
}

// A status of 128 + a signal ends the program by that signal, once everything is put back, so
// that the shell sees what it expects: a script run by it stops after Ctrl-C, and $? is 130
// for Ctrl-C and 143 for SIGTERM.
int endAs(int status) {
  int signal = status - 128;
  if (signal <= 0 || signal >= NSIG) return status;
  std::fflush(nullptr);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigaction(signal, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  return status;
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
  bool toTerminal = ::isatty(STDOUT_FILENO) && fullScreenTerminal();
  switch (options->mode) {
    case Options::Mode::help:
      return print(std::string(kUsage)) ? 0 : 1;
    case Options::Mode::version:
      return print("vesk-menu " VESK_VERSION "\n") ? 0 : 1;
    case Options::Mode::once:
      return printMenu(paths, colour && toTerminal);
    case Options::Mode::history:
      return print(printedHistory(paths, currentInstant(), Calendar::current(), Locale::current(),
                                  colour && toTerminal))
                 ? 0
                 : 1;
    case Options::Mode::follow: {
      int status = runFollow(paths);
      closeLoop();
      return endAs(status);
    }
    case Options::Mode::screen: {
      if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        std::fprintf(stderr,
                     "vesk-menu: the menu wants a terminal; --once, --history and --follow work "
                     "without one\n");
        return 2;
      }
      if (!toTerminal) {
        const char* term = std::getenv("TERM");
        std::fprintf(
            stderr, "vesk-menu: TERM=%s can't take the full screen; the menu as --once prints it\n",
            printable(term != nullptr ? term : "").c_str());
        return printMenu(paths, false);
      }
      std::filesystem::path bundle = options->bundle.value_or(ownBundle(argv[0]));
      std::filesystem::path folder = app::ownProgram(argv[0]).parent_path();
      app::Autostart::Places login{.autostart = app::Autostart::folder(),
                                   .launcher = app::launcher(folder, bundle, VESK_LISTEN_BUILT),
                                   .tray = app::sibling(folder, "vesk-tray", VESK_TRAY_BUILT)};
      int status = runScreen(paths, bundle, login, colour, options->opens);
      // A veskctl that never answers ends with the menu instead of outliving it.
      VeskCommand::endAll();
      closeLoop();
      return endAs(status);
    }
  }
  return 0;
}
