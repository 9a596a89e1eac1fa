#pragma once

// Texts from the data directory made safe and measured for a terminal.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::menu {

// `text` with nothing in it that a terminal would act on: tabs and line breaks become blanks,
// every other control character (C0, DEL, C1, so also ESC) and every ill-formed UTF-8 sequence
// becomes U+FFFD. Run names and progress lines come from outside, so that they can neither
// move the cursor nor change the terminal's modes.
[[nodiscard]] std::string printable(std::string_view text);

// How many columns printable text takes, counted by user-perceived character (grapheme
// cluster): two for an emoji sequence (with joiners, modifiers or tags), a flag, a keycap, a
// character followed by VS16, and wide and full-width characters; none for a cluster of only
// marks or format characters; one for the others.
[[nodiscard]] std::size_t columns(std::string_view text);

// The longest beginning of printable text that fits in `width` columns. A user-perceived
// character is never split: marks, joiners and modifiers stay with what they follow.
[[nodiscard]] std::string cut(std::string_view text, std::size_t width);

// Printable text as it stands when it fits in `width` columns; otherwise cut so that "…" fits
// after it, as its last column.
[[nodiscard]] std::string fitted(std::string_view text, std::size_t width);

// Printable text cut into pieces of at most `width` columns (at least one piece, "" for
// empty text); a `width` of 0 counts as 1.
[[nodiscard]] std::vector<std::string> wrapped(std::string_view text, std::size_t width);

}  // namespace vesk::menu
