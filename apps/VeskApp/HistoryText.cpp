#include "apps/VeskApp/HistoryText.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <variant>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Enumeration.hpp"
#include "VeskKit/Format.hpp"
#include "VeskKit/Locale.hpp"
#include "VeskKit/RunsIndex.hpp"
#include "VeskKit/internal/DayStarts.hpp"
#include "VeskKit/internal/Text.hpp"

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

void HistoryList::addTitle(std::string text, std::optional<Instant> day) {
  titles_.push_back(
      Title{.line = titles_.size() + 2 * rowCount_, .firstRow = rowCount_, .text = {}, .day = day});
  titles_.back().text = std::move(text);
}

void HistoryList::addGroup(Group group, std::optional<int> dayYear, std::string title,
                           std::optional<Instant> day) {
  // Day titles carry no year: each year other than this one gets a line above its first day.
  if (dayYear) {
    if (*dayYear != year_) addTitle(std::to_string(*dayYear));
    year_ = *dayYear;
  }
  addTitle(std::move(title), day);
  group.firstRow = rowCount_;
  rowCount_ += group.count;
  groups_.push_back(std::move(group));
}

HistoryList::HistoryList(std::vector<RunDay> days, Instant now, const Calendar& calendar)
    : owned_(std::move(days)), year_(yearOf(now, calendar)) {
  groups_.reserve(owned_.size());
  for (std::size_t d = 0; d < owned_.size(); ++d) {
    RunDay& day = owned_[d];
    std::optional<int> dayYear;
    if (!day.runs.empty() && !day.runs.front().isLive()) {
      const RunEntry& first = day.runs.front();
      dayYear = yearOf(first.finishedAt.value_or(first.startedAt), calendar);
    }
    addGroup(Group{.count = day.runs.size(), .ownedDay = d}, dayYear, std::move(day.title));
  }
  // An empty history still has its line saying so.
  lineCount_ = titles_.empty() ? 1 : titles_.size() + 2 * rowCount_;
}

HistoryList::HistoryList(const RecordDays& recordDays, const RecordIds& ids,
                         std::span<const RunRecord> records,
                         const std::optional<ListenerState>& state, bool alive, Instant now,
                         const Calendar& calendar, const Locale& locale)
    : owned_(RunsIndex::days(state, alive, {}, now, calendar, locale)),
      recordDays_(&recordDays),
      ids_(&ids),
      records_(records),
      year_(yearOf(now, calendar)),
      now_(now),
      calendar_(calendar),
      locale_(locale) {
  const std::vector<RecordDays::Day>& days = recordDays.days();
  // A record of a run going now shows only under "Going now". The ids tell how many records
  // hold such a run; they are looked for first on the day the run started, where a record
  // without an end lies.
  std::vector<std::vector<std::size_t>> hidden(days.size());
  DayStarts dayStarts(calendar);
  for (const RunDay& going : owned_) {
    for (const RunEntry& live : going.runs) {
      std::uint64_t key = RecordIds::keyOf(live.id);
      std::size_t wanted = ids.recordsOf(key);
      if (wanted == 0) continue;
      std::size_t found = 0;
      auto lookIn = [&](std::size_t d) {
        const std::vector<RecordDays::Row>& rows = days[d].rows;
        for (std::size_t at = 0; at < rows.size(); ++at) {
          if (rows[at].tag != static_cast<std::uint32_t>(key)) continue;
          std::size_t index = recordDays.indexOf(rows[at]);
          if (index >= records.size() || !text::equal(records[index].id(), live.id)) continue;
          hidden[d].push_back(at);
          ++found;
        }
      };
      double start = dayStarts.startOf(live.startedAt);
      auto first = std::ranges::lower_bound(days, start, std::greater<>(), &RecordDays::Day::start);
      auto firstDay = static_cast<std::size_t>(first - days.begin());
      if (first != days.end() && first->start == start) lookIn(firstDay);
      for (std::size_t d = 0; d < days.size() && found < wanted; ++d) {
        if (d != firstDay) lookIn(d);
      }
    }
  }

  groups_.reserve(owned_.size() + days.size());
  for (std::size_t d = 0; d < owned_.size(); ++d) {
    addGroup(Group{.count = owned_[d].runs.size(), .ownedDay = d}, std::nullopt,
             owned_[d].title);
  }
  for (std::size_t d = 0; d < days.size(); ++d) {
    std::ranges::sort(hidden[d]);
    auto [repeated, end] = std::ranges::unique(hidden[d]);
    hidden[d].erase(repeated, end);
    if (hidden[d].size() >= days[d].rows.size()) continue;
    Group group{.count = days[d].rows.size() - hidden[d].size(),
                .day = &days[d],
                .hidden = std::move(hidden[d])};
    const RunRecord& first = records[recordDays.indexOf(days[d].rows[rowAt(group, 0)])];
    int dayYear = yearOf(Format::date(first.finishedAt.value_or(first.startedAt)), calendar);
    // A day's title is written when it is shown: a long history has many days.
    Instant dayStart{std::chrono::duration<double>{days[d].start}};
    addGroup(std::move(group), dayYear, "", dayStart);
  }
  lineCount_ = titles_.empty() ? 1 : titles_.size() + 2 * rowCount_;
}

const HistoryList::Group& HistoryList::groupOf(std::size_t row) const {
  // The last group whose runs begin at or before the row: a day without runs shares its first
  // row with the day after it.
  return *std::prev(std::ranges::upper_bound(groups_, row, {}, &Group::firstRow));
}

std::size_t HistoryList::rowAt(const Group& group, std::size_t position) const {
  for (std::size_t skipped : group.hidden) {
    if (skipped > position) break;
    ++position;
  }
  return position;
}

RunEntry HistoryList::row(std::size_t row) const {
  const Group& group = groupOf(row);
  std::size_t position = row - group.firstRow;
  if (group.day == nullptr) return owned_[group.ownedDay].runs[position];
  return RunEntry::fromRecord(
      records_[recordDays_->indexOf(group.day->rows[rowAt(group, position)])]);
}

std::optional<std::size_t> HistoryList::find(std::string_view id, std::size_t near) const {
  if (rowCount_ == 0) return std::nullopt;
  std::uint64_t key = RecordIds::keyOf(id);
  // Rows of records are told apart by their tags first; most are never built.
  auto holds = [&](std::size_t r) {
    const Group& group = groupOf(r);
    std::size_t position = r - group.firstRow;
    if (group.day == nullptr) return text::equal(owned_[group.ownedDay].runs[position].id, id);
    const RecordDays::Row& at = group.day->rows[rowAt(group, position)];
    return at.tag == static_cast<std::uint32_t>(key) &&
           text::equal(records_[recordDays_->indexOf(at)].id(), id);
  };
  bool listed = ids_ != nullptr && ids_->recordsOf(key) > 0;
  for (const RunDay& day : owned_) {
    listed = listed || std::ranges::any_of(day.runs, [&](const RunEntry& e) {
               return text::equal(e.id, id);
             });
  }
  if (!listed) return std::nullopt;
  near = std::min(near, rowCount_ - 1);
  for (std::size_t distance = 0; distance < rowCount_; ++distance) {
    if (near + distance < rowCount_ && holds(near + distance)) return near + distance;
    if (distance > 0 && distance <= near && holds(near - distance)) return near - distance;
    if (near + distance >= rowCount_ && distance > near) break;
  }
  return std::nullopt;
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
  std::optional<std::pair<std::size_t, RunEntry>> built;  // the row of the last line
  for (std::size_t at = first; at < last; ++at) {
    // The last title at or before this line is the one of its day (a year line is followed
    // by its day's title).
    auto title = std::prev(std::ranges::upper_bound(titles_, at, {}, &Title::line));
    if (title->line == at) {
      lines.push_back(line(title->day ? Format::dayTitle(*title->day, now_, *calendar_, locale_)
                                      : title->text,
                           Tone::strong));
      continue;
    }
    std::size_t index = title->firstRow + (at - title->line - 1) / 2;
    if (!built || built->first != index) built.emplace(index, row(index));
    const RunEntry& entry = built->second;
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
