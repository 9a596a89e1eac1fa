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
    click,      // the left mouse button pressed
    paste,      // text pasted with bracketed paste, in `text`
    clearLine,  // Ctrl-U: empties a text field
    other
  };
  Kind kind = Kind::other;
  char32_t character = 0;  // for `character`: the code point typed
  // For the mouse: where its pointer was, from 0 at the top left corner.
  std::size_t row = 0;
  std::size_t column = 0;
  // For `paste`: the bytes pasted, as they came (control characters and line breaks too), up to
  // KeyReader::mostPasted.
  std::string text{};
  bool operator==(const Key&) const = default;
};

// Turns the bytes a terminal sends for key presses and mouse reports (SGR, 1006, and the older
// X10 form) into keys. A sequence cut off at the end of one read is kept for the next, except
// a lone ESC, which is the Escape key. Other mouse reports (releases, motion, other buttons)
// are `other`. Text between the bracketed-paste marks ESC [200~ and ESC [201~ is one `paste`,
// however many reads it takes; beyond mostPasted bytes the rest of it is dropped.
class KeyReader {
 public:
  static constexpr std::size_t mostPasted = 1 << 20;

  [[nodiscard]] std::vector<Key> read(std::string_view bytes);

 private:
  std::string pending_{};
  bool pasting_ = false;
  std::string pasted_{};
};

}  // namespace vesk::menu
