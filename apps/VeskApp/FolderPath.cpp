/*
 * Turns typed text into an absolute path in stages: drop one trailing line break, refuse bad text,
 * expand the tilde, then require a leading slash.
 */
#include "apps/VeskApp/FolderPath.hpp"

#include "VeskKit/internal/Text.hpp"
#include "VeskKit/internal/Utf8.hpp"
#include "apps/VeskApp/Visible.hpp"

namespace vesk::app {

std::expected<std::string, std::string> folderPath(std::string_view typed, std::string_view home) {
  std::string_view path = typed;
  // Tested first, since dropping only the \n would leave a \r that the control check refuses.
  if (path.ends_with("\r\n")) {
    path.remove_suffix(2);
  } else if (path.ends_with('\n') || path.ends_with('\r')) {
    path.remove_suffix(1);
  }
  if (path.empty()) return std::unexpected("Type the folder's path");
  if (!utf8::isValid(path)) return std::unexpected("The path isn't valid UTF-8: " + visible(path));
  for (char32_t c : text::CodePoints(path)) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      return std::unexpected((text::isLineBreak(c)
                                  ? "A folder's path can't hold a line break: "
                                  : "A folder's path can't hold control characters: ") +
                             visible(path));
    }
  }
  std::string base(home);
  while (base.size() > 1 && base.ends_with('/')) base.pop_back();
  std::string full;
  if (path == "~") {
    full = base;
  } else if (path.starts_with("~/")) {
    // The substring keeps its slash, so a home of / adds nothing: ~/x becomes /x, not //x.
    full = (base == "/" ? "" : base) + std::string(path.substr(1));
  } else {
    full = std::string(path);
  }
  // Checked after expansion, so ~bob/x, which stays unexpanded, and a relative home are refused
  // too.
  if (!full.starts_with('/')) {
    return std::unexpected("Give the whole path, from / or ~/: " + visible(path));
  }
  return full;
}

}  // namespace vesk::app
