#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::menu {

struct Key {
  enum class Kind {
    character,
    enter,
    escape,
    backspace,
    up,
    down,
    left,
    right,
    pageUp,
    pageDown,
    home,
    end,
    wheelUp,
    wheelDown,
    click,  // the left mouse button pressed
    other
  };
  Kind kind = Kind::other;
  char32_t character = 0;  // for `character`: the code point typed
  // For the mouse: where its pointer was, from 0 at the top left corner.
  std::size_t row = 0;
  std::size_t column = 0;
  bool operator==(const Key&) const = default;
};

// Turns the bytes a terminal sends for key presses and mouse reports (SGR, 1006, and the older
// X10 form) into keys. A sequence cut off at the end of one read is kept for the next, except
// a lone ESC, which is the Escape key. Other mouse reports (releases, motion, other buttons)
// are `other`.
class KeyReader {
 public:
  [[nodiscard]] std::vector<Key> read(std::string_view bytes);

 private:
  std::string pending_{};
};

}  // namespace vesk::menu
