#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "VeskKit/RunRecord.hpp"

namespace vesk {

// How the records of one read of runs.json follow from those of the read before it, exactly:
// consumers that keep something per record apply it instead of starting again from every record.
struct RunsChange {
  // A stretch of consecutive records of the new read.
  struct Piece {
    std::size_t count = 0;
    // Kept: the index in the last read of the first of `count` records kept as they were, in
    // the same order. Nothing: records decoded anew (added, or replacing records whose bytes
    // changed). Each index of the last read is kept at most once; a second copy is new.
    std::optional<std::size_t> from{};
    bool operator==(const Piece&) const = default;
  };

  // Cover the new records in file order, without gaps; empty when there are none.
  std::vector<Piece> pieces{};
  // The indices in the last read of the records that were not kept, ascending, and those records
  // themselves in the same order (moved out, not copied). Valid until the next read.
  std::vector<std::size_t> removedAt{};
  std::vector<RunRecord> removed{};

  // Whether the records are the same as before: nothing removed and everything kept in place.
  [[nodiscard]] bool none() const;
  // `last` (the records of the read before) with the change applied: kept records are taken from
  // `last`, new ones from `now`. Equals `now` exactly when the change tells the truth.
  [[nodiscard]] std::vector<RunRecord> applied(const std::vector<RunRecord>& last,
                                               const std::vector<RunRecord>& now) const;

  bool operator==(const RunsChange&) const = default;
};

}  // namespace vesk
