#include "VeskKit/RunsIndex.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "VeskKit/Format.hpp"
#include "VeskKit/internal/Text.hpp"

namespace vesk::RunsIndex {
namespace {

// A time as the orders below take it. NaN has no place in an order; it counts as
// 1970-01-01 00:00 UTC, where the calendar puts it too.
double orderTime(Instant instant) {
  double seconds = instant.time_since_epoch().count();
  return std::isnan(seconds) ? 0 : seconds;
}

// The start of the day holding an instant, asking the calendar's zone rules once per day
// rather than once per run. Runs mostly arrive in time order, so the day found last usually
// holds the next run too.
class DayStarts {
 public:
  explicit DayStarts(const Calendar& calendar) : calendar_(calendar) {}

  double startOf(Instant instant) {
    double at = Calendar::clamped(instant).time_since_epoch().count();
    if (last_ != days_.end() && holds(*last_, at)) return last_->first;
    auto after = days_.upper_bound(at);
    if (after != days_.begin() && holds(*std::prev(after), at)) {
      last_ = std::prev(after);
    } else {
      auto [start, next] = calendar_.dayContaining(instant);
      last_ = days_.emplace_hint(after, start.time_since_epoch().count(),
                                 next.time_since_epoch().count());
    }
    return last_->first;
  }

 private:
  // Days span [start, next start); the calendar counts an instant by its whole second, and
  // day starts are whole seconds, so comparing the instant itself gives the same answer.
  static bool holds(const std::pair<const double, double>& day, double at) {
    return day.first <= at && at < day.second;
  }

  const Calendar& calendar_;
  std::map<double, double> days_;  // start of day -> start of the next day, in seconds
  std::map<double, double>::iterator last_ = days_.end();
};

struct Placed {
  double day = 0;         // start of its day, seconds since 1970
  double time = 0;        // finish, else start, seconds since 1970
  std::size_t index = 0;  // in the order of the records
};

std::vector<RunEntry> liveEntries(const std::optional<ListenerState>& state, bool alive) {
  std::vector<RunEntry> live;
  if (!alive || !state) return live;
  live.reserve(state->runs.size());
  for (const RunState& run : state->runs) live.push_back(RunEntry::fromRun(run));
  std::stable_sort(live.begin(), live.end(), [](const RunEntry& a, const RunEntry& b) {
    return orderTime(a.startedAt) > orderTime(b.startedAt);
  });
  return live;
}

}  // namespace

std::vector<RunDay> days(const std::optional<ListenerState>& state, bool alive,
                         std::span<const RunRecord> records, Instant now, const Calendar& calendar,
                         const Locale& locale) {
  std::vector<RunEntry> live = liveEntries(state, alive);
  // Ids compare under canonical equivalence: kept in NFC, they compare by bytes.
  std::set<std::string, std::less<>> liveIds;
  for (const RunEntry& entry : live) liveIds.insert(text::nfc(entry.id));
  auto isLive = [&](const std::string& id) {
    return !liveIds.empty() &&
           (text::isNfc(id) ? liveIds.contains(id) : liveIds.contains(text::nfc(id)));
  };

  // Place the records first and build each entry once, straight into its day: the records
  // are read in display order, and no entry is moved again.
  DayStarts dayStarts(calendar);
  std::vector<Placed> placed;
  placed.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    Instant time = Format::date(records[i].finishedAt.value_or(records[i].startedAt));
    placed.push_back({dayStarts.startOf(time), orderTime(time), i});
  }
  // Newest day first, newest run first within it; the index keeps equal times in file order.
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    if (a.day != b.day) return a.day > b.day;
    if (a.time != b.time) return a.time > b.time;
    return a.index < b.index;
  });

  std::vector<RunDay> result;
  if (!live.empty()) result.push_back(RunDay{.title = "Going now", .runs = std::move(live)});
  for (auto first = placed.begin(); first != placed.end();) {
    auto end =
        std::find_if(first, placed.end(), [&](const Placed& p) { return p.day != first->day; });
    std::vector<RunEntry> runs;
    runs.reserve(static_cast<std::size_t>(std::distance(first, end)));
    for (auto p = first; p != end; ++p) {
      runs.push_back(RunEntry::fromRecord(records[p->index]));
      // A run that is live and already recorded shows once, as live.
      if (isLive(runs.back().id)) runs.pop_back();
    }
    if (!runs.empty()) {
      Instant dayStart{std::chrono::duration<double>{first->day}};
      result.push_back(RunDay{.title = Format::dayTitle(dayStart, now, calendar, locale),
                              .runs = std::move(runs)});
    }
    first = end;
  }
  return result;
}

}  // namespace vesk::RunsIndex
