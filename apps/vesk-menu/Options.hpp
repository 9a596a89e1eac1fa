#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk::menu {

// What vesk-menu was asked to do.
struct Options {
  enum class Mode { screen, once, history, follow, help, version };

  // The screen the full-screen menu opens on.
  enum class Opens { menu, setup, settings };

  Mode mode = Mode::screen;
  Opens opens = Opens::menu;
  // The application bundle in whose Contents/Helpers veskctl is looked for first.
  std::optional<std::filesystem::path> bundle{};

  // The arguments after the program's name; on a mistake, what was wrong.
  [[nodiscard]] static std::expected<Options, std::string> parse(
      std::span<const std::string_view> arguments);

  bool operator==(const Options&) const = default;
};

inline constexpr std::string_view kUsage =
    "usage: vesk-menu [--setup | --settings | --once | --history | --follow]\n"
    "                 [--bundle <folder>]\n"
    "       vesk-menu --help | --version\n"
    "  (none)     the menu, full screen: h history, s setup, , settings, enter progress,\n"
    "             r resume, l start the listener while none runs, ? all keys, q quit;\n"
    "             the mouse wheel scrolls and a click selects. On a terminal that cannot\n"
    "             move its cursor (TERM=dumb), the menu as --once\n"
    "  --setup    the menu, opened on setup's seven steps: 1-7 open a step, space ticks\n"
    "             or picks, a adds a folder, enter lists the step's commands and enter\n"
    "             again runs them, esc goes back; in step 7 space turns start at login\n"
    "             on or off\n"
    "  --settings the menu, opened on the settings and the command links\n"
    "  --once     print the menu and exit\n"
    "  --history  print the run history and exit\n"
    "  --follow   print a line per notice as it happens, until interrupted\n"
    "  --bundle   the application bundle whose Contents/Helpers holds veskctl\n"
    "The data directory is $VESK_HOME, else ~/Library/Application Support/Vesk.\n";

}  // namespace vesk::menu
