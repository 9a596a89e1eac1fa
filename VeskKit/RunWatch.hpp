#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "VeskKit/ListenerState.hpp"
#include "VeskKit/RunEvent.hpp"
#include "VeskKit/RunRecord.hpp"

namespace vesk {

// What the last look at the data directory saw, kept by the caller until the next look.
struct RunWatch {
  // Run ids are kept in NFC: spellings that are canonically equivalent are one run, and the id
  // of a goesOn event is the NFC form.
  // Run id → since of its wait (ms since 1970-01-01 UTC), for each run waiting at the last look.
  std::map<std::string, double> waiting{};
  // The ids of every record seen with an outcome by this watch and the watches before it, so
  // that a look at a torn runs.json does not make the next good one announce them again.
  // Hashed: a look checks every record of runs.json against it.
  std::unordered_set<std::string> ended{};

  // Compares what was read now with `previous` (nothing at the first look, which announces
  // nothing) and gives the watch to keep and the events, in this order: runs that newly wait
  // or wait anew (file order), runs that no longer wait (ascending id), records that newly
  // ended (file order). Only a present `state` of an `alive` listener has runs; a listener
  // that is not alive neither starts nor ends waits. Of several runs with one id, the first in
  // file order stands for them all; each record id ends at most once per chain of watches.
  // Pass the previous watch with std::move to spare copying it.
  [[nodiscard]] static std::pair<RunWatch, std::vector<RunEvent>> look(
      std::optional<RunWatch> previous, const std::optional<ListenerState>& state, bool alive,
      std::span<const RunRecord> records);

  bool operator==(const RunWatch&) const = default;
};

}  // namespace vesk
