// A chain of looks at fuzzed state.json and runs.json documents: the first look announces
// nothing, no record ends twice, and each event follows from the two looks it compares.

#include <set>

#include "VeskKit/RunWatch.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace vesk;

namespace {

constexpr std::size_t kLooks = 3;

}  // namespace

// Input: one byte of flags (bit n: the listener is alive at look n), then state.json and
// runs.json of each look, cut as fuzz::pieces cuts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> piece = fuzz::pieces(fuzz::text(data, size), 1 + 2 * kLooks);
  const auto flags = fuzz::Numbers(piece[0]).take<std::uint8_t>();

  std::optional<RunWatch> watch;
  std::set<std::string> ended;
  for (std::size_t look = 0; look < kLooks; ++look) {
    const bool alive = ((flags >> look) & 1) != 0;
    const std::optional<ListenerState> state = fuzz::stateOf(piece[1 + 2 * look]);
    const std::vector<RunRecord> records = fuzz::recordsOf(piece[2 + 2 * look]);
    const std::optional<RunWatch> previous = watch;
    auto [next, events] = RunWatch::look(std::move(watch), state, alive, records);
    if (!previous) FUZZ_CHECK(events.empty());

    for (const RunEvent& event : events) {
      if (const auto* waiting = std::get_if<RunEvent::Waiting>(&event.kind)) {
        FUZZ_CHECK(alive && state && next.waiting.contains(waiting->run.id()));
      } else if (const auto* goesOn = std::get_if<RunEvent::GoesOn>(&event.kind)) {
        FUZZ_CHECK(alive && previous->waiting.contains(goesOn->id));
        FUZZ_CHECK(!next.waiting.contains(goesOn->id));
      } else {
        const RunRecord& record = std::holds_alternative<RunEvent::Done>(event.kind)
                                      ? std::get<RunEvent::Done>(event.kind).record
                                      : std::get<RunEvent::Failed>(event.kind).record;
        FUZZ_CHECK(record.outcome.has_value());
        FUZZ_CHECK(ended.insert(record.id()).second);
      }
    }
    for (const RunRecord& record : records) {
      if (record.outcome) FUZZ_CHECK(next.ended.contains(record.id()));
    }
    if (!alive && previous) FUZZ_CHECK(next.waiting == previous->waiting);
    watch = std::move(next);
  }
  return 0;
}
