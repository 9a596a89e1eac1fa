#pragma once

// What vesk-settings was asked to open, from its command line.

#include <span>
#include <string>
#include <string_view>

namespace vesk::settings {

struct Options {
  enum class Kind { open, help, version, wrong };
  Kind kind = Kind::open;
  // What to open: 0 for Settings, 1 to 7 for that step of the setup wizard.
  int page = 0;
  std::string bundle{};   // --bundle: a folder whose Contents/Helpers holds veskctl, looked at first
  std::string problem{};  // with `wrong`: what was wrong, for stderr
  bool operator==(const Options&) const = default;
};

// The usage text --help prints.
inline constexpr std::string_view kUsage =
    "usage: vesk-settings [--setup [N]] [--bundle <folder>] [--help] [--version]\n"
    "  Opens the Vesk settings window; with --setup, the setup wizard at step N (1-7, default 1).\n"
    "  A second start brings the open window forward with the page asked for.\n"
    "  --bundle   a folder whose Contents/Helpers holds veskctl, looked at first\n";

// The options in `arguments` (without the program's name). Anything it does not know, or a
// step outside 1-7, gives `wrong`.
[[nodiscard]] Options parseOptions(std::span<const std::string_view> arguments);

}  // namespace vesk::settings
