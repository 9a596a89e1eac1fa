#pragma once

// What the menu's texts are made of before they meet a terminal: lines of toned spans, some
// of them belonging to a row that can be selected.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::app {

// How a span is set off; a terminal without colour shows every tone the same.
enum class Tone { plain, strong, dim, good, bad, attention, busy };

struct Span {
  std::string text{};  // as read; made printable when drawn
  Tone tone = Tone::plain;
  bool operator==(const Span&) const = default;
};

struct Line {
  std::vector<Span> spans{};
  // The selectable row this line belongs to (a row may span several lines); drawn indented,
  // with a marker when selected.
  std::optional<std::size_t> row{};
  // Continued on the next lines when it is wider than the screen, instead of being cut: for
  // texts the person copies, such as a command.
  bool wraps = false;

  // The spans' texts joined.
  [[nodiscard]] std::string text() const {
    std::string joined;
    for (const Span& span : spans) joined += span.text;
    return joined;
  }

  bool operator==(const Line&) const = default;
};

// A line of one span.
inline Line line(std::string text, Tone tone = Tone::plain) {
  return Line{.spans = {Span{.text = std::move(text), .tone = tone}}, .row = {}, .wraps = false};
}

}  // namespace vesk::app
