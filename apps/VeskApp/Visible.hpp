#pragma once

// Texts from outside (a paste, a path, what veskctl printed) as a person may see them: nothing
// in them is ever acted on by a terminal or a widget.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::app {

// `text` with every control character shown as its picture: C0 characters as U+2400 to U+241F
// (a tab "␉", a line feed "␊", ESC "␛"), DEL as "␡", and C1 characters and each ill-formed UTF-8
// sequence as U+FFFD. Everything else is kept.
[[nodiscard]] std::string visible(std::string_view text);

// `text` cut into its lines (at LF, CR LF or CR), each made visible; trailing empty lines are
// dropped, and beyond `most` lines the last one says how many more there were ("… 12 more
// lines"). A line longer than `longest` bytes is cut at a character and ends in "…".
[[nodiscard]] std::vector<std::string> visibleLines(std::string_view text, std::size_t most = 20,
                                                    std::size_t longest = 400);

// Appends code point `c` (at most U+10FFFF) to `out` as UTF-8.
void appendCodePoint(std::string& out, char32_t c);

}  // namespace vesk::app
