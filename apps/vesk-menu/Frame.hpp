#pragma once

// Turning lines into what a terminal shows: one whole screen at a time, or plain text.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "apps/VeskApp/Lines.hpp"

namespace vesk::menu {

// The lines are the application layer's; turning them into a terminal's bytes is this front
// end's own.
using app::Line;
using app::line;
using app::Span;
using app::Tone;

struct Size {
  std::size_t columns = 80;
  std::size_t rows = 24;
  bool operator==(const Size&) const = default;
};

// One screen: a header from the top, a body that scrolls, a footer at the bottom.
struct Page {
  std::vector<Line> header{};
  std::vector<Line> body{};
  std::vector<Line> footer{};
  std::optional<std::size_t> selected{};  // the selected row of the body
};

struct Frame {
  std::string bytes{};     // draws the whole screen from its top left corner
  std::size_t scroll = 0;  // the first body line shown, to pass to the next frame
};

// Draws `page` on a screen of `size`: every text made printable, every line cut to the width
// (lines that wrap are continued instead), exactly `size.rows` lines and never a line feed
// after the last, so that nothing scrolls. The body scrolls as little as it can from `scroll`
// to keep the selected row in sight; `toEnd` shows the body's end instead. Rows are indented
// by two columns, the selected one marked with "›" (and reversed with colour). Without
// `colour` no escape sequence but cursor movement and erasing is written. On a small screen
// the footer goes first; the header (with the notices) keeps at least its first line and
// leaves the body at least half of the rest.
[[nodiscard]] Frame drawFrame(const Page& page, Size size, bool colour, std::size_t scroll,
                              bool toEnd = false);

// `lines` as text for a pipe or a terminal, one per line, not cut; with `colour`, toned.
[[nodiscard]] std::string plainText(const std::vector<Line>& lines, bool colour);

}  // namespace vesk::menu
