#include "apps/VeskApp/RecordDays.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "VeskKit/Format.hpp"
#include "VeskKit/internal/DayStarts.hpp"
#include "apps/VeskApp/RecordIds.hpp"

namespace vesk::app {
namespace {

constexpr std::size_t kEarlierCount = 5;

// Where a record goes: the start of its day, and its time within the day.
std::pair<double, double> placeOf(const RunRecord& record, DayStarts& dayStarts) {
  Instant time = Format::date(record.finishedAt.value_or(record.startedAt));
  return {dayStarts.startOf(time), orderTime(time)};
}

// A kept stretch, as the new index of the old index `from`.
struct Moved {
  std::size_t from = 0;
  std::size_t count = 0;
  std::size_t to = 0;
};

}  // namespace

bool RecordDays::before(const Row& a, const Row& b) const {
  if (a.time != b.time) return a.time > b.time;
  return indexOf(a) < indexOf(b);
}

std::vector<RecordDays::Day>::iterator RecordDays::dayAt(double start) {
  auto at = std::ranges::lower_bound(days_, start, std::greater<>(), &Day::start);
  if (at == days_.end() || at->start != start) at = days_.insert(at, Day{.start = start});
  return at;
}

void RecordDays::remove(std::span<const std::size_t> at, std::span<const RunRecord> removed,
                        DayStarts& dayStarts) {
  // Found first and taken out day by day, so that a prune costs what it removes.
  std::vector<std::pair<std::size_t, std::size_t>> found;  // day, row
  for (std::size_t i = 0; i < at.size() && i < removed.size(); ++i) {
    auto [start, time] = placeOf(removed[i], dayStarts);
    auto day = std::ranges::lower_bound(days_, start, std::greater<>(), &Day::start);
    if (day == days_.end() || day->start != start) continue;
    Row wanted{.time = time, .slot = static_cast<std::uint32_t>(at[i] - base_), .tag = 0};
    auto row = std::lower_bound(day->rows.begin(), day->rows.end(), wanted,
                                [&](const Row& a, const Row& b) { return before(a, b); });
    if (row == day->rows.end() || row->slot != wanted.slot) continue;
    found.emplace_back(static_cast<std::size_t>(day - days_.begin()),
                       static_cast<std::size_t>(row - day->rows.begin()));
  }
  std::ranges::sort(found);
  for (auto first = found.begin(); first != found.end();) {
    std::vector<Row>& rows = days_[first->first].rows;
    auto end = std::find_if(first, found.end(),
                            [&](const auto& f) { return f.first != first->first; });
    std::size_t kept = first->second;
    auto gone = first;
    for (std::size_t r = first->second; r < rows.size(); ++r) {
      if (gone != end && gone->second == r) {
        ++gone;
        continue;
      }
      rows[kept++] = rows[r];
    }
    rows.resize(kept);
    first = end;
  }
  std::erase_if(days_, [](const Day& day) { return day.rows.empty(); });
}

void RecordDays::renumber(const RunsChange& change) {
  std::vector<Moved> moved;
  std::size_t to = 0;
  for (const RunsChange::Piece& piece : change.pieces) {
    if (piece.from) moved.push_back({.from = *piece.from, .count = piece.count, .to = to});
    to += piece.count;
  }
  std::ranges::sort(moved, {}, &Moved::from);
  for (Day& day : days_) {
    std::erase_if(day.rows, [&](Row& row) {
      std::size_t old = indexOf(row);
      auto piece = std::ranges::upper_bound(moved, old, {}, &Moved::from);
      if (piece == moved.begin() || old >= std::prev(piece)->from + std::prev(piece)->count)
        return true;
      --piece;
      row.slot = static_cast<std::uint32_t>(piece->to + (old - piece->from));
      return false;
    });
  }
  base_ = 0;
  for (Day& day : days_) {
    auto order = [&](const Row& a, const Row& b) { return before(a, b); };
    if (!std::ranges::is_sorted(day.rows, order)) std::ranges::sort(day.rows, order);
  }
  std::erase_if(days_, [](const Day& day) { return day.rows.empty(); });
}

void RecordDays::apply(const RunsChange& change, std::span<const RunRecord> records,
                       const Calendar& calendar) {
  if (!calendar_ || *calendar_ != calendar) {
    placeAll(records, calendar);
    return;
  }
  DayStarts dayStarts(*calendar_);
  // Kept records keep their days; only their indices move. When every kept stretch moves by
  // the same amount (an append, a prune at the front, an outcome added), the base moves and no
  // row is touched; otherwise every row is renumbered.
  std::optional<std::ptrdiff_t> shift;
  bool uniform = true;
  std::size_t to = 0;
  for (const RunsChange::Piece& piece : change.pieces) {
    if (piece.from) {
      auto by = static_cast<std::ptrdiff_t>(to) - static_cast<std::ptrdiff_t>(*piece.from);
      if (shift && *shift != by) uniform = false;
      shift = by;
    }
    to += piece.count;
  }
  if (!shift) {
    // Nothing kept: every record is new.
    placeAll(records, calendar);
    return;
  }
  if (uniform) {
    remove(change.removedAt, change.removed, dayStarts);
    base_ += static_cast<std::uint32_t>(shift.value_or(0));
  } else {
    renumber(change);
  }
  std::vector<std::size_t> fresh;
  std::size_t at = 0;
  for (const RunsChange::Piece& piece : change.pieces) {
    if (!piece.from) {
      for (std::size_t i = at; i < at + piece.count && i < records.size(); ++i) fresh.push_back(i);
    }
    at += piece.count;
  }
  add(fresh, records, dayStarts);
}

void RecordDays::follow(std::span<const RunRecord> records, const Calendar& calendar) {
  if (!calendar_ || *calendar_ != calendar) placeAll(records, calendar);
}

void RecordDays::placeAll(std::span<const RunRecord> records, const Calendar& calendar) {
  calendar_ = calendar;
  days_.clear();
  base_ = 0;
  DayStarts dayStarts(*calendar_);
  std::vector<std::size_t> all(records.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  add(all, records, dayStarts);
}

void RecordDays::add(std::span<const std::size_t> fresh, std::span<const RunRecord> records,
                     DayStarts& dayStarts) {
  // New records go into their days, merged into the order there.
  struct Placed {
    double day = 0;
    Row row{};
  };
  std::vector<Placed> placed;
  placed.reserve(fresh.size());
  for (std::size_t at : fresh) {
    auto [start, time] = placeOf(records[at], dayStarts);
    auto tag = static_cast<std::uint32_t>(RecordIds::keyOf(records[at].id()));
    placed.push_back(
        {.day = start,
         .row = {.time = time, .slot = static_cast<std::uint32_t>(at - base_), .tag = tag}});
  }
  auto order = [&](const Row& a, const Row& b) { return before(a, b); };
  std::ranges::sort(placed, [&](const Placed& a, const Placed& b) {
    if (a.day != b.day) return a.day > b.day;
    return order(a.row, b.row);
  });
  for (auto first = placed.begin(); first != placed.end();) {
    auto end =
        std::find_if(first, placed.end(), [&](const Placed& p) { return p.day != first->day; });
    std::vector<Row>& rows = dayAt(first->day)->rows;
    auto kept = static_cast<std::ptrdiff_t>(rows.size());
    // Exactly what is needed when a day is first filled; growth as usual after that.
    if (rows.empty()) rows.reserve(static_cast<std::size_t>(end - first));
    for (auto p = first; p != end; ++p) rows.push_back(p->row);
    std::inplace_merge(rows.begin(), rows.begin() + kept, rows.end(), order);
    first = end;
  }
}

std::vector<RunRecord> RecordDays::earlier(std::span<const RunRecord> records,
                                           Instant todayStart) const {
  double today = todayStart.time_since_epoch().count();
  // Rows run newest first across the days; a finish time of today or later lies in a day that
  // starts today or later. Rows placed by their start are passed over; rows tied with the last
  // one taken are taken too, and the finish times in ms decide among them.
  std::vector<std::size_t> taken;
  for (const Day& day : days_) {
    if (day.start < today) break;
    bool full = false;
    for (const Row& row : day.rows) {
      std::size_t index = indexOf(row);
      if (index >= records.size()) continue;
      const RunRecord& record = records[index];
      if (!record.finishedAt || !(Format::date(*record.finishedAt) >= todayStart)) continue;
      if (taken.size() >= kEarlierCount &&
          orderTime(Format::date(*records[taken.back()].finishedAt)) != row.time) {
        full = true;
        break;
      }
      taken.push_back(index);
    }
    if (full) break;
  }
  std::ranges::stable_sort(taken, [&](std::size_t a, std::size_t b) {
    double fa = *records[a].finishedAt;
    double fb = *records[b].finishedAt;
    return fa > fb || (fa == fb && a < b);
  });
  if (taken.size() > kEarlierCount) taken.resize(kEarlierCount);
  std::vector<RunRecord> result;
  result.reserve(taken.size());
  for (std::size_t index : taken) result.push_back(records[index]);
  return result;
}

}  // namespace vesk::app
