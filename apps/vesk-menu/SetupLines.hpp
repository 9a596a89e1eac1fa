#pragma once

// The pieces the setup and settings screens are drawn with.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeskKit/SetupInfo.hpp"
#include "apps/VeskApp/Lines.hpp"
#include "apps/VeskApp/SetupModel.hpp"

namespace vesk::menu::setupLines {

using app::Line;
using app::Tone;

// A line that wraps instead of being cut: for commands and what a tool said.
[[nodiscard]] Line wrapping(std::string text, Tone tone = Tone::plain);
// A row's line: its marker ("[x] ", "(•) "), then its text.
[[nodiscard]] Line rowLine(std::string marker, std::string text, Tone tone = Tone::plain);
[[nodiscard]] inline std::string tick(bool on) { return on ? "[x] " : "[ ] "; }
[[nodiscard]] inline std::string pick(bool on) { return on ? "(•) " : "( ) "; }

// A text field's text as shown: made visible, only its last 200 bytes when it is longer (a
// paste of 100 kB is not drawn whole on every frame).
[[nodiscard]] std::string fieldText(const std::string& text);

// Each check with its level's mark, its detail and, on a line of its own, its fix.
void checkLines(std::vector<Line>& lines, const std::vector<SetupInfo::Check>& checks);

// How an ask for a report stands: its problem, or that it is awaited while there is none.
template <class Info>
void reportState(std::vector<Line>& lines, const app::Report<Info>& report, std::string_view what) {
  if (!report.problem.empty()) lines.push_back(wrapping(report.problem, Tone::bad));
  if (report.asking && !report.info) {
    lines.push_back(
        app::line("Asking veskctl for its " + std::string(what) + " report…", Tone::dim));
  }
}

// The label of `model` among `entry`'s choices; "Default" for none.
[[nodiscard]] std::string modelLabel(const SetupInfo::Models& entry,
                                     const std::optional<std::string>& model);

}  // namespace vesk::menu::setupLines
