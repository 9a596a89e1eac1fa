#include "apps/vesk-menu/Frame.hpp"

#include <algorithm>

#include "apps/vesk-menu/TerminalText.hpp"

namespace vesk::menu {
namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::size_t kRowIndent = 2;

std::string_view toneCode(Tone tone) {
  switch (tone) {
    case Tone::plain:
      return "";
    case Tone::strong:
      return "1";
    case Tone::dim:
      return "2";
    case Tone::good:
      return "32";
    case Tone::bad:
      return "31";
    case Tone::attention:
      return "1;33";
    case Tone::busy:
      return "36";
  }
  return "";
}

std::string styled(const std::string& text, Tone tone, bool selected) {
  std::string code(toneCode(tone));
  if (selected) code += code.empty() ? "7" : ";7";
  if (code.empty()) return text;
  return "\x1b[" + code + "m" + text + std::string(kReset);
}

// One line of the screen, as pieces of printable text with their tones.
struct Drawn {
  std::vector<Span> spans{};
  std::optional<std::size_t> row{};
  // A piece of a wrapped line that fills the width and goes on in the next: the terminal's
  // own wrap takes it there, so that a copy of the text keeps it whole.
  bool goesOn = false;
};

std::size_t width(const Drawn& drawn) {
  std::size_t total = 0;
  for (const Span& span : drawn.spans) total += columns(span.text);
  return total;
}

// The printable spans of `line` with the indent of a row (marked when `marked`), cut or
// wrapped to `columns`.
std::vector<Drawn> layOut(const Line& line, std::size_t columnCount, bool marked) {
  std::vector<Span> spans;
  if (line.row) {
    spans.push_back({.text = marked ? "› " : std::string(kRowIndent, ' '), .tone = Tone::plain});
  }
  for (const Span& span : line.spans)
    spans.push_back({.text = printable(span.text), .tone = span.tone});

  if (line.wraps) {
    std::string whole;
    for (const Span& span : spans) whole += span.text;
    Tone tone = line.spans.empty() ? Tone::plain : line.spans.front().tone;
    std::vector<Drawn> pieces;
    for (std::string& piece : wrapped(whole, columnCount)) {
      if (!pieces.empty())
        pieces.back().goesOn = columns(pieces.back().spans[0].text) == columnCount;
      pieces.push_back(
          {.spans = {{.text = std::move(piece), .tone = tone}}, .row = line.row, .goesOn = false});
    }
    return pieces;
  }
  Drawn drawn{.spans = {}, .row = line.row, .goesOn = false};
  std::size_t total = 0;
  for (const Span& span : spans) total += columns(span.text);
  if (total <= columnCount) {
    drawn.spans = std::move(spans);
    return {drawn};
  }
  // Too wide: as much as fits before a closing "…", in the tone of the span it cuts.
  std::size_t left = columnCount == 0 ? 0 : columnCount - 1;
  for (Span& span : spans) {
    std::size_t w = columns(span.text);
    if (w <= left) {
      left -= w;
      drawn.spans.push_back(std::move(span));
      continue;
    }
    if (columnCount > 0)
      drawn.spans.push_back({.text = cut(span.text, left) + "…", .tone = span.tone});
    break;
  }
  return {drawn};
}

std::vector<Drawn> layOutAll(const std::vector<Line>& lines, std::size_t columnCount,
                             std::optional<std::size_t> selected) {
  std::vector<Drawn> all;
  std::optional<std::size_t> previousRow;
  for (const Line& line : lines) {
    bool marked = line.row && line.row == selected && line.row != previousRow;
    previousRow = line.row;
    std::vector<Drawn> drawn = layOut(line, columnCount, marked);
    all.insert(all.end(), std::make_move_iterator(drawn.begin()),
               std::make_move_iterator(drawn.end()));
  }
  return all;
}

}  // namespace

Frame drawFrame(const Page& page, Size size, bool colour, std::size_t scroll, bool toEnd) {
  std::vector<Drawn> header = layOutAll(page.header, size.columns, std::nullopt);
  std::vector<Drawn> heading = layOutAll(page.heading, size.columns, std::nullopt);
  std::vector<Drawn> body = layOutAll(page.body, size.columns, page.selected);
  std::vector<Drawn> footer = layOutAll(page.footer, size.columns, std::nullopt);

  // Room: the footer only with two more lines beside it; the header at least its first line.
  std::size_t rows = size.rows;
  if (rows < footer.size() + 2) footer.clear();
  std::size_t space = rows - footer.size();
  std::size_t bodyWanted = std::min(body.size(), std::max<std::size_t>(space / 2, 1));
  std::size_t topRoom = std::min(
      header.size() + heading.size(),
      std::max<std::size_t>(space > bodyWanted ? space - bodyWanted : 0, space > 0 ? 1 : 0));
  std::size_t headingRoom =
      std::min(heading.size(), topRoom - std::min<std::size_t>(header.size(), 1));
  header.resize(topRoom - headingRoom);
  heading.resize(headingRoom);
  header.insert(header.end(), std::make_move_iterator(heading.begin()),
                std::make_move_iterator(heading.end()));
  std::size_t bodyRoom = space - topRoom;

  std::size_t most = body.size() > bodyRoom ? body.size() - bodyRoom : 0;
  if (toEnd) {
    scroll = most;
  } else if (page.selected) {
    auto first = std::find_if(body.begin(), body.end(),
                              [&](const Drawn& d) { return d.row == page.selected; });
    if (first != body.end()) {
      auto begin = static_cast<std::size_t>(first - body.begin());
      auto last =
          std::find_if(first, body.end(), [&](const Drawn& d) { return d.row != page.selected; });
      auto end = static_cast<std::size_t>(last - body.begin());
      if (end > scroll + bodyRoom) scroll = end - bodyRoom;
      if (begin < scroll) scroll = begin;
    }
  }
  scroll = std::min(scroll, most);

  // Each row of the screen, and whether the terminal's wrap brings it there.
  struct Shown {
    const Drawn* line;
    bool wrapsIn;
  };
  std::vector<Shown> screen;
  for (const Drawn& d : header) screen.push_back({&d, false});
  for (std::size_t i = scroll; i < body.size() && i < scroll + bodyRoom; ++i)
    screen.push_back({&body[i], i > scroll && body[i - 1].goesOn});
  static const Drawn blank{};
  while (screen.size() + footer.size() < rows) screen.push_back({&blank, false});
  for (const Drawn& d : footer) screen.push_back({&d, false});

  std::vector<std::optional<std::size_t>> shownRows;
  for (const Shown& shown : screen) shownRows.push_back(shown.line->row);

  std::string bytes = "\x1b[H";
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (i > 0 && !screen[i].wrapsIn) bytes += "\r\n";
    const Drawn& d = *screen[i].line;
    bool selected = d.row && d.row == page.selected;
    for (const Span& span : d.spans)
      bytes += colour ? styled(span.text, span.tone, selected) : span.text;
    // Erasing from a full line's last column would take its last character with it.
    if (width(d) < size.columns) bytes += "\x1b[K";
  }
  return Frame{.bytes = std::move(bytes), .scroll = scroll, .rows = std::move(shownRows)};
}

std::string plainText(const std::vector<Line>& lines, bool colour) {
  std::string text;
  for (const Line& line : lines) {
    if (line.row) text += std::string(kRowIndent, ' ');
    for (const Span& span : line.spans) {
      std::string shown = printable(span.text);
      text += colour ? styled(shown, span.tone, false) : shown;
    }
    text += '\n';
  }
  return text;
}

}  // namespace vesk::menu
