#include "apps/VeskApp/HistoryText.hpp"

#include <variant>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Enumeration.hpp"
#include "VeskKit/Locale.hpp"

namespace vesk::app {
namespace {

Tone statusTone(const RunEntry::Status& status) {
  return std::visit(Overloaded{[](const RunEntry::Status::Waiting&) { return Tone::attention; },
                               [](const RunEntry::Status::Running&) { return Tone::busy; },
                               [](const RunEntry::Status::Done&) { return Tone::good; },
                               [](const RunEntry::Status::Failed&) { return Tone::bad; },
                               [](const RunEntry::Status::Unfinished&) { return Tone::dim; }},
                    status.kind);
}

}  // namespace

std::string placeText(const RunPlace& place) {
  std::string text = place.repository;
  if (place.branch) text += " on " + *place.branch;
  if (!place.exists) text += " (gone)";
  return text;
}

std::vector<Line> historyLines(
    const std::vector<RunDay>& days, Instant now,
    const std::function<RunPlace(const std::filesystem::path&)>& placeOf) {
  std::vector<Line> lines;
  if (days.empty()) lines.push_back(line("No runs yet", Tone::dim));
  // Read once for all rows: each read looks at the environment and the zone files.
  Locale locale = Locale::current();
  Calendar calendar = Calendar::current();
  std::size_t index = 0;
  for (const RunDay& day : days) {
    lines.push_back(line(day.title, Tone::strong));
    for (const RunEntry& entry : day.runs) {
      std::string name = entry.name == entry.ref ? "" : " · " + entry.name;
      lines.push_back(Line{.spans = {{.text = entry.headline(), .tone = statusTone(entry.status)},
                                     {.text = name, .tone = Tone::plain}},
                           .row = index,
                           .wraps = false});
      lines.push_back(
          Line{.spans = {{.text = "  " + entry.detail(now, locale, calendar), .tone = Tone::dim},
                         {.text = " · " + placeText(placeOf(entry.cwd)), .tone = Tone::dim}},
               .row = index,
               .wraps = false});
      ++index;
    }
  }
  return lines;
}

std::vector<RunEntry> historyRows(const std::vector<RunDay>& days) {
  std::vector<RunEntry> rows;
  for (const RunDay& day : days) rows.insert(rows.end(), day.runs.begin(), day.runs.end());
  return rows;
}

}  // namespace vesk::app
