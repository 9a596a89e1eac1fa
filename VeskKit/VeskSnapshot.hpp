#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Glyph.hpp"
#include "VeskKit/Instant.hpp"
#include "VeskKit/ListenerState.hpp"
#include "VeskKit/RunRecord.hpp"
#include "VeskKit/RunState.hpp"

namespace vesk {

// Everything the menu bar shows at one moment. Snapshots compare field by field.
struct VeskSnapshot {
  // What is wrong with one paired app.
  struct Problem {
    std::string domain{};  // the app's domain, the first piece of its key
    std::string agent{};   // the app's agent as the listener state names it
    std::string why{};     // the sentence shown, e.g. "claude isn't installed"

    // domain, "·", agent: tells apart two problems of one domain.
    [[nodiscard]] std::string id() const;

    bool operator==(const Problem&) const = default;
  };

  bool listening = false;                    // a state was read and its listener is alive
  bool paused = false;                       // the pause flag, as passed in
  std::vector<std::string> appsConnected{};  // domains of connected apps of a live listener
  std::vector<std::string> appsPaired{};     // domains of all apps in the state
  std::vector<Problem> problems{};           // at most one per app, in app-key order
  std::vector<RunState> waiting{};   // runs of a live listener waiting on the user, longest first
  std::vector<RunState> running{};   // the other runs of a live listener, oldest first
  std::vector<RunRecord> earlier{};  // at most 5 runs that finished today, newest first
  Glyph glyph{};

  // The snapshot of what was read: `state` (nothing when state.json did not read), whether its
  // listener is `alive`, the recorded runs in file order and the pause flag. Today begins at
  // the start of the day of `now` in `calendar`; finish times after `now` still count as
  // today. Pure and quick enough for the main thread: it asks the calendar once, whatever the
  // number of records. Time stamps that are NaN sort after all others; never fails.
  [[nodiscard]] static VeskSnapshot build(const std::optional<ListenerState>& state, bool alive,
                                          std::span<const RunRecord> records, bool paused,
                                          Instant now, const Calendar& calendar);

  bool operator==(const VeskSnapshot&) const = default;
};

}  // namespace vesk
