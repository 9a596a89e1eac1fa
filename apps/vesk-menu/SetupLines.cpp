/*
 * Turns setup data into toned lines of text. Text from reports, drafts and fields passes through
 * app::visible() here, while the helpers that take a finished string leave that to their callers.
 */
#include "apps/vesk-menu/SetupLines.hpp"

#include <algorithm>

#include "apps/VeskApp/Visible.hpp"

namespace vesk::menu::setupLines {
namespace {

constexpr std::size_t kShownField = 200;  // bytes

Tone levelTone(SetupInfo::Level level) {
  switch (level) {
    case SetupInfo::Level::ok:
      return Tone::good;
    case SetupInfo::Level::warn:
      return Tone::attention;
    case SetupInfo::Level::fail:
      return Tone::bad;
    case SetupInfo::Level::info:
      return Tone::dim;
  }
  return Tone::plain;
}

std::string levelMark(SetupInfo::Level level) {
  switch (level) {
    case SetupInfo::Level::ok:
      return "✓ ";
    case SetupInfo::Level::warn:
      return "! ";
    case SetupInfo::Level::fail:
      return "✕ ";
    case SetupInfo::Level::info:
      return "· ";
  }
  return "";
}

}  // namespace

Line wrapping(std::string text, Tone tone) {
  Line l = line(std::move(text), tone);
  l.wraps = true;
  return l;
}

Line rowLine(std::string marker, std::string text, Tone tone) {
  return Line{.spans = {{.text = std::move(marker), .tone = Tone::strong},
                        {.text = std::move(text), .tone = tone}},
              .row = {},
              .wraps = false};
}

std::string fieldText(const std::string& text) {
  if (text.size() <= kShownField) return app::visible(text);
  // A cut by bytes can land inside a UTF-8 character, so the start moves on past continuation
  // bytes (10xxxxxx). A text of 250 bytes is shown from byte 50, or from 51 if byte 50 continues a
  // character that ends there.
  std::size_t from = text.size() - kShownField;
  while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
  return "…" + app::visible(std::string_view(text).substr(from));
}

void checkLines(std::vector<Line>& lines, const std::vector<SetupInfo::Check>& checks) {
  for (const SetupInfo::Check& check : checks) {
    Line l{.spans = {{.text = levelMark(check.level), .tone = levelTone(check.level)},
                     {.text = app::visible(check.what), .tone = Tone::plain}},
           .row = {},
           .wraps = false};
    if (check.detail)
      l.spans.push_back({.text = " · " + app::visible(*check.detail), .tone = Tone::dim});
    lines.push_back(std::move(l));
    // The fix wraps, unlike the check above it, so a long one can be read whole.
    if (check.fix) lines.push_back(wrapping("    Fix: " + app::visible(*check.fix), Tone::dim));
  }
}

std::string modelLabel(const SetupInfo::Models& entry, const std::optional<std::string>& model) {
  // An empty model counts as none. One that isn't among the choices is shown by its own value.
  if (!model || model->empty()) return "Default";
  auto found = std::ranges::find(entry.choices, *model, &SetupInfo::Listed::value);
  return app::visible(found == entry.choices.end() ? *model : found->label);
}

}  // namespace vesk::menu::setupLines
