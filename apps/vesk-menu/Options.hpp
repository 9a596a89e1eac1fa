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

  Mode mode = Mode::screen;
  // The application bundle in whose Contents/Helpers veskctl is looked for first.
  std::optional<std::filesystem::path> bundle{};

  // The arguments after the program's name; on a mistake, what was wrong.
  [[nodiscard]] static std::expected<Options, std::string> parse(
      std::span<const std::string_view> arguments);

  bool operator==(const Options&) const = default;
};

inline constexpr std::string_view kUsage =
    "usage: vesk-menu [--once | --history | --follow] [--bundle <folder>]\n"
    "       vesk-menu --help | --version\n"
    "  (none)     the menu, full screen: h history, s setup, enter progress, r resume,\n"
    "             l start the listener while none runs, ? all keys, q quit; the mouse\n"
    "             wheel scrolls and a click selects. On a terminal that cannot move\n"
    "             its cursor (TERM=dumb), the menu as --once\n"
    "  --once     print the menu and exit\n"
    "  --history  print the run history and exit\n"
    "  --follow   print a line per notice as it happens, until interrupted\n"
    "  --bundle   the application bundle whose Contents/Helpers holds veskctl\n"
    "The data directory is $VESK_HOME, else ~/Library/Application Support/Vesk.\n";

}  // namespace vesk::menu
