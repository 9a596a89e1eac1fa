#include "VeskKit/RunsIndex.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#include "VeskKit/Format.hpp"
#include "VeskKit/internal/DayStarts.hpp"
#include "VeskKit/internal/Text.hpp"

namespace vesk::RunsIndex {
namespace {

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
