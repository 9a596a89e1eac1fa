#pragma once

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
    other
  };
  Kind kind = Kind::other;
  char32_t character = 0;  // for `character`: the code point typed
  bool operator==(const Key&) const = default;
};

// Turns the bytes a terminal sends for key presses into keys. A sequence cut off at the end of
// one read is kept for the next, except a lone ESC, which is the Escape key.
class KeyReader {
 public:
  [[nodiscard]] std::vector<Key> read(std::string_view bytes);

 private:
  std::string pending_{};
};

}  // namespace vesk::menu
