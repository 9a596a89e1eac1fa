/*
 * Reads the command line from left to right into Options; help, version and the first mistake end
 * the reading at once, and a later --setup or --bundle replaces an earlier one.
 */
#include "apps/vesk-settings/Options.hpp"

#include <charconv>

namespace vesk::settings {

Options parseOptions(std::span<const std::string_view> arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    if (argument == "--help" || argument == "-h") return {.kind = Options::Kind::help};
    if (argument == "--version") return {.kind = Options::Kind::version};
    if (argument == "--setup") {
      options.page = 1;
      // The step is optional: in "--setup --bundle x" the next word starts with "-", so the page
      // stays 1.
      if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("-")) {
        std::string_view number = arguments[++i];
        int step = 0;
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), step);
        // from_chars stops at the first character that is no digit, so "3x" is refused because
        // `end` isn't the end of the text.
        if (error != std::errc{} || end != number.data() + number.size() || step < 1 || step > 7)
          return {.kind = Options::Kind::wrong,
                  .problem = "the setup step is a number from 1 to 7, not " + std::string(number)};
        options.page = step;
      }
      continue;
    }
    // Without a folder after it, --bundle falls through to the unknown argument below.
    if (argument == "--bundle" && i + 1 < arguments.size()) {
      options.bundle = std::string(arguments[++i]);
      continue;
    }
    return {.kind = Options::Kind::wrong, .problem = "unknown argument " + std::string(argument)};
  }
  return options;
}

}  // namespace vesk::settings
