/*
 * Turns the command line into an Options value in one pass, stopping at the first argument that
 * doesn't fit. Conflicts between two modes or two opening screens are caught as they appear, while
 * the rule joining the two kinds waits until the end.
 */
#include "apps/vesk-menu/Options.hpp"

namespace vesk::menu {

std::expected<Options, std::string> Options::parse(std::span<const std::string_view> arguments) {
  Options options;
  bool modeGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view a = arguments[i];
    std::optional<Mode> mode = a == "--once"                ? std::optional(Mode::once)
                               : a == "--history"           ? std::optional(Mode::history)
                               : a == "--follow"            ? std::optional(Mode::follow)
                               : a == "--help" || a == "-h" ? std::optional(Mode::help)
                               : a == "--version"           ? std::optional(Mode::version)
                                                            : std::nullopt;
    if (mode) {
      // Repeating the same mode is accepted, but two different ones are refused: "--once --once"
      // passes, "--once --history" does not.
      if (modeGiven && options.mode != *mode) {
        return std::unexpected("--once, --history and --follow go one at a time");
      }
      modeGiven = true;
      options.mode = *mode;
    } else if (a == "--setup" || a == "--settings") {
      Opens opens = a == "--setup" ? Opens::setup : Opens::settings;
      // Opens::menu doubles as "none chosen yet", since no argument sets it.
      if (options.opens != Opens::menu && options.opens != opens) {
        return std::unexpected("--setup and --settings go one at a time");
      }
      options.opens = opens;
    } else if (a == "--bundle" && i + 1 < arguments.size()) {
      // Takes the next argument as the folder whatever it looks like, and steps past it so that
      // the loop doesn't parse it again. A later --bundle replaces an earlier one.
      options.bundle = std::filesystem::path(arguments[++i]);
    } else if (a == "--bundle") {
      return std::unexpected("--bundle wants a folder");
    } else {
      return std::unexpected("unexpected " + std::string(a));
    }
  }
  // Checked after the loop so that order doesn't matter: "--setup --once" and "--once --setup"
  // both fail here.
  if (options.opens != Opens::menu && options.mode != Mode::screen) {
    return std::unexpected("--setup and --settings open the full screen");
  }
  return options;
}

}  // namespace vesk::menu
