// The menu bar's snapshot of a fuzzed state.json and runs.json, at any instant.

#include <algorithm>
#include <cmath>
#include <set>

#include "VeskKit/Format.hpp"
#include "VeskKit/VeskSnapshot.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace vesk;

namespace {

// NaN after every number, as the snapshot sorts.
bool before(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

}  // namespace

// Input: flags and the instant (raw bytes), state.json, runs.json, cut as fuzz::pieces cuts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Calendar calendar = *Calendar::named("Europe/Berlin");
  std::vector<std::string_view> piece = fuzz::pieces(fuzz::text(data, size), 3);
  fuzz::Numbers numbers(piece[0]);
  const auto flags = numbers.take<std::uint8_t>();
  const bool alive = (flags & 1) != 0;
  const bool paused = (flags & 2) != 0;
  const Instant now = Format::date(numbers.take<double>());
  const std::optional<ListenerState> state = fuzz::stateOf(piece[1]);
  const std::vector<RunRecord> records = fuzz::recordsOf(piece[2]);

  VeskSnapshot snapshot = VeskSnapshot::build(state, alive, records, paused, now, calendar);
  FUZZ_CHECK(snapshot.listening == (state && alive));
  FUZZ_CHECK(snapshot.paused == paused);
  // Listening was just checked to imply a state, so the dereference holds; a state whose listener
  // is not alive counts no runs.
  const std::size_t runs = snapshot.listening ? state->runs.size() : 0;
  FUZZ_CHECK(snapshot.waiting.size() + snapshot.running.size() == runs);
  for (const RunState& run : snapshot.waiting) FUZZ_CHECK(run.waiting.has_value());
  for (const RunState& run : snapshot.running) FUZZ_CHECK(!run.waiting.has_value());
  // A plain less-than would let 5, NaN, 1 pass, since no neighbouring pair compares as out of
  // order; `before` rejects the step from NaN to 1. Reading `waiting` here relies on the check
  // above.
  FUZZ_CHECK(std::ranges::is_sorted(snapshot.waiting, before,
                                    [](const RunState& run) { return run.waiting->since; }));
  FUZZ_CHECK(std::ranges::is_sorted(snapshot.running, before, &RunState::startedAt));

  // A set as large as the list means no app is listed twice. The bounds use the state alone, so
  // apps may be paired while nothing listens.
  const std::set<std::string> paired(snapshot.appsPaired.begin(), snapshot.appsPaired.end());
  FUZZ_CHECK(paired.size() == snapshot.appsPaired.size());
  FUZZ_CHECK(paired.size() <= (state ? state->apps.size() : 0));
  for (const std::string& domain : snapshot.appsConnected) FUZZ_CHECK(paired.contains(domain));
  FUZZ_CHECK(snapshot.problems.size() <= (state ? state->apps.size() : 0));

  FUZZ_CHECK(snapshot.earlier.size() <= 5);
  const Instant todayStart = calendar.startOfDay(now);
  // With now at 00:10, a run finished at 23:55 must be gone. The presence checked here is what the
  // sort check's dereference needs.
  for (const RunRecord& record : snapshot.earlier) {
    FUZZ_CHECK(record.finishedAt && Format::date(*record.finishedAt) >= todayStart);
  }
  // Newest first; equal times may stand in either order.
  FUZZ_CHECK(std::ranges::is_sorted(snapshot.earlier, std::greater<>{},
                                    [](const RunRecord& record) { return *record.finishedAt; }));
  return 0;
}
