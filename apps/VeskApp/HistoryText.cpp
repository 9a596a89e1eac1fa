#include "apps/VeskApp/HistoryText.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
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

// The year, in the calendar's zone, of the day that holds `instant`.
int yearOf(Instant instant, const Calendar& calendar) {
  Instant clamped = Calendar::clamped(instant);
  auto day = std::chrono::floor<std::chrono::days>(clamped + calendar.offset(clamped));
  return static_cast<int>(std::chrono::year_month_day(day).year());
}

}  // namespace

std::string placeText(const RunPlace& place) {
  std::string text = place.repository;
  if (place.branch) text += " on " + *place.branch;
  if (!place.exists) text += " (gone)";
  return text;
}

HistoryList::HistoryList(std::vector<RunDay> days, Instant now, const Calendar& calendar) {
  std::size_t runs = 0;
  for (const RunDay& day : days) runs += day.runs.size();
  rows_.reserve(runs);
  titles_.reserve(days.size());
  auto addTitle = [&](std::string text) {
    titles_.push_back(
        Title{.line = titles_.size() + 2 * rows_.size(), .firstRow = rows_.size(), .text = {}});
    titles_.back().text = std::move(text);
  };
  // Day titles carry no year: each year other than this one gets a line above its first day.
  int year = yearOf(now, calendar);
  for (RunDay& day : days) {
    if (!day.runs.empty() && !day.runs.front().isLive()) {
      const RunEntry& first = day.runs.front();
      int dayYear = yearOf(first.finishedAt.value_or(first.startedAt), calendar);
      if (dayYear != year) addTitle(std::to_string(dayYear));
      year = dayYear;
    }
    addTitle(std::move(day.title));
    std::ranges::move(day.runs, std::back_inserter(rows_));
  }
  // An empty history still has its line saying so.
  lineCount_ = titles_.empty() ? 1 : titles_.size() + 2 * rows_.size();
}

std::vector<Line> HistoryList::lines(std::size_t first, std::size_t last, Instant now,
                                     const PlaceOf& placeOf) const {
  std::vector<Line> lines;
  last = std::min(last, lineCount_);
  // Read once for all rows: each read looks at the environment and the zone files.
  Locale locale = Locale::current();
  Calendar calendar = Calendar::current();
  if (titles_.empty()) {
    if (first < last) lines.push_back(line("No runs yet", Tone::dim));
    return lines;
  }
  for (std::size_t at = first; at < last; ++at) {
    // The last title at or before this line is the one of its day (a year line is followed
    // by its day's title).
    auto title = std::prev(std::ranges::upper_bound(titles_, at, {}, &Title::line));
    if (title->line == at) {
      lines.push_back(line(title->text, Tone::strong));
      continue;
    }
    std::size_t index = title->firstRow + (at - title->line - 1) / 2;
    const RunEntry& entry = rows_[index];
    if ((at - title->line - 1) % 2 == 0) {
      std::string name = entry.name == entry.ref ? "" : " · " + entry.name;
      lines.push_back(Line{.spans = {{.text = entry.headline(), .tone = statusTone(entry.status)},
                                     {.text = name, .tone = Tone::plain}},
                           .row = index,
                           .wraps = false});
    } else {
      lines.push_back(
          Line{.spans = {{.text = "  " + entry.detail(now, locale, calendar), .tone = Tone::dim},
                         {.text = " · " + placeText(placeOf(entry.cwd)), .tone = Tone::dim}},
               .row = index,
               .wraps = false});
    }
  }
  return lines;
}

std::pair<std::size_t, std::size_t> HistoryList::linesOf(std::size_t row) const {
  // The last title whose day begins at or before the row: days without runs share their
  // first row with the day after them.
  auto title = std::prev(std::ranges::upper_bound(titles_, row, {}, &Title::firstRow));
  std::size_t first = title->line + 1 + 2 * (row - title->firstRow);
  return {first, first + 2};
}

std::vector<Line> historyLines(std::vector<RunDay> days, Instant now, const Calendar& calendar,
                               const PlaceOf& placeOf) {
  HistoryList list(std::move(days), now, calendar);
  return list.lines(0, list.lineCount(), now, placeOf);
}

}  // namespace vesk::app
