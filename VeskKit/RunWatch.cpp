#include "VeskKit/RunWatch.hpp"

#include <algorithm>
#include <string_view>

#include "VeskKit/internal/Text.hpp"

namespace vesk {
namespace {

// A run id as the watch keeps it: its NFC form, so that canonically equivalent spellings (an
// "é" composed at one look and decomposed at the next) are one run. Ids that already are NFC,
// as nearly all are, pass through without a copy.
std::string keyOf(std::string id) {
  text::makeNfc(id);
  return id;
}

}  // namespace

std::pair<RunWatch, std::vector<RunEvent>> RunWatch::look(std::optional<RunWatch> previous,
                                                          const std::optional<ListenerState>& state,
                                                          bool alive,
                                                          std::span<const RunRecord> records) {
  RunWatch next;
  std::vector<RunEvent> events;

  if (alive) {
    if (state) {
      for (const RunState& run : state->runs) {
        if (!run.waiting) continue;
        // The first run of an id gives its wait; a later one with the same id is not another
        // wait, or it would be announced again at every look.
        auto [entry, first] = next.waiting.emplace(keyOf(run.id()), run.waiting->since);
        if (!first || !previous) continue;
        auto stored = previous->waiting.find(entry->first);
        // != holds when either side is NaN: such a wait counts as new.
        if (stored == previous->waiting.end() || stored->second != run.waiting->since) {
          events.push_back(RunEvent::waiting(run));
        }
      }
    }
    if (previous) {
      std::vector<std::string_view> over;
      for (const auto& [id, since] : previous->waiting) {
        if (!next.waiting.contains(id)) over.push_back(id);
      }
      std::ranges::stable_sort(over, text::Less{});
      for (std::string_view id : over) events.push_back(RunEvent::goesOn(std::string(id)));
    }
  } else if (previous) {
    next.waiting = std::move(previous->waiting);
  }

  // Ended ids are kept across looks: a torn runs.json reads as no records, and forgetting
  // them then would announce every finished run again at the next good read.
  if (previous) next.ended = std::move(previous->ended);
  for (const RunRecord& record : records) {
    if (!record.outcome) continue;
    bool isNew = next.ended.insert(keyOf(record.id())).second;
    if (!isNew || !previous) continue;
    events.push_back(*record.outcome == Outcome::failed ? RunEvent::failed(record)
                                                        : RunEvent::done(record));
  }
  return {std::move(next), std::move(events)};
}

}  // namespace vesk
