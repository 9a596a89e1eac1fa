#include "VeskKit/VeskSnapshot.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <string_view>
#include <utility>

#include "VeskKit/Format.hpp"
#include "VeskKit/internal/Text.hpp"

namespace vesk {
namespace {

constexpr std::size_t kEarlierCount = 5;

using AppEntry = std::pair<const std::string, AppState>;

// The first non-empty "/" piece of an app key; a key with none ("", "///") is its own domain.
std::string_view domainOf(std::string_view key) {
  std::size_t start = key.find_first_not_of('/');
  if (start == std::string_view::npos) return key;
  std::size_t end = key.find('/', start);
  return key.substr(start, end == std::string_view::npos ? end : end - start);
}

// The first occurrence of each text, in the order given.
std::vector<std::string> uniqueInOrder(const std::vector<std::string_view>& texts) {
  std::set<std::string_view, text::Less> seen;
  std::vector<std::string> unique;
  for (std::string_view t : texts) {
    if (seen.insert(t).second) unique.emplace_back(t);
  }
  return unique;
}

std::optional<std::string> problemWith(const AppState& app) {
  if (app.unpaired) return "refused this Mac: pair it again";
  if (!app.missing) return std::nullopt;
  if (*app.missing == "no tool") return "no tool here runs it";
  return *app.missing + " isn't installed";
}

// Ascending, with NaN after every number: a strict weak order whatever the time stamps, so
// that the sorts below stay defined on records built in code.
bool before(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

// The apps in key order under canonical equivalence; equivalent keys keep the map's order.
std::vector<const AppEntry*> sortedApps(const std::optional<ListenerState>& state) {
  std::vector<const AppEntry*> apps;
  if (!state) return apps;
  apps.reserve(state->apps.size());
  for (const AppEntry& entry : state->apps) apps.push_back(&entry);
  std::ranges::stable_sort(apps, text::Less{},
                           [](const AppEntry* entry) -> std::string_view { return entry->first; });
  return apps;
}

// The five records that finished latest at or after `todayStart`, newest first; equal finish
// times keep the order of `records`.
std::vector<RunRecord> finishedToday(std::span<const RunRecord> records, Instant todayStart) {
  std::vector<const RunRecord*> today;
  for (const RunRecord& record : records) {
    // NaN fails the comparison and stays out; there is no upper bound.
    if (record.finishedAt && Format::date(*record.finishedAt) >= todayStart) {
      today.push_back(&record);
    }
  }
  // Pointers into one array order as the records do, which keeps the selection stable.
  auto newerFirst = [](const RunRecord* a, const RunRecord* b) {
    return *a->finishedAt > *b->finishedAt || (*a->finishedAt == *b->finishedAt && a < b);
  };
  auto kept = today.begin() + static_cast<std::ptrdiff_t>(std::min(today.size(), kEarlierCount));
  std::partial_sort(today.begin(), kept, today.end(), newerFirst);
  std::vector<RunRecord> earlier;
  earlier.reserve(static_cast<std::size_t>(kept - today.begin()));
  for (auto it = today.begin(); it != kept; ++it) earlier.push_back(**it);
  return earlier;
}

Glyph glyphOf(const VeskSnapshot& snapshot, std::size_t runCount) {
  auto count = static_cast<std::int64_t>(runCount);
  if (!snapshot.listening) return Glyph::cantReach();
  if (!snapshot.waiting.empty()) return Glyph::needsYou(count);
  if (snapshot.paused) return Glyph::paused();
  if (runCount == 0) return snapshot.problems.empty() ? Glyph::listening() : Glyph::cantReach();
  return Glyph::running(count);
}

}  // namespace

std::string VeskSnapshot::Problem::id() const { return domain + "\u00B7" + agent; }

VeskSnapshot VeskSnapshot::build(const std::optional<ListenerState>& state, bool alive,
                                 std::span<const RunRecord> records, bool paused, Instant now,
                                 const Calendar& calendar) {
  VeskSnapshot snapshot;
  snapshot.listening = state.has_value() && alive;
  snapshot.paused = paused;

  std::vector<const AppEntry*> apps = sortedApps(state);
  std::vector<std::string_view> paired;
  std::vector<std::string_view> connected;
  for (const AppEntry* entry : apps) {
    const auto& [key, app] = *entry;
    std::string_view domain = domainOf(key);
    paired.push_back(domain);
    if (snapshot.listening && app.connected) connected.push_back(domain);
    if (std::optional<std::string> why = problemWith(app)) {
      snapshot.problems.push_back(
          Problem{.domain = std::string(domain), .agent = app.agent, .why = std::move(*why)});
    }
  }
  snapshot.appsPaired = uniqueInOrder(paired);
  snapshot.appsConnected = uniqueInOrder(connected);

  std::vector<RunState> runs;
  if (snapshot.listening) runs = state->runs;
  std::ranges::stable_sort(runs, before, &RunState::startedAt);
  for (RunState& run : runs) {
    (run.waiting ? snapshot.waiting : snapshot.running).push_back(std::move(run));
  }
  std::ranges::stable_sort(snapshot.waiting, before,
                           [](const RunState& run) { return run.waiting->since; });

  snapshot.earlier = finishedToday(records, calendar.startOfDay(now));
  snapshot.glyph = glyphOf(snapshot, runs.size());
  return snapshot;
}

}  // namespace vesk
