#pragma once

// How RunsReader turns what a read found into the new records and the change that tells how
// they follow from the old ones: one way for every route.

#include <cstddef>
#include <vector>

#include "VeskKit/RunRecord.hpp"
#include "VeskKit/RunsChange.hpp"

namespace vesk {

// The capacity a kept list (records, elements) of `count` entries gets whenever it is made or
// grows: a little room for appends, so that following a growing file does not reallocate the
// whole list on every read, nor double it.
constexpr std::size_t withRoom(std::size_t count) { return count + count / 256 + 16; }

// Where each new record between the kept ends comes from: an old record's index, or
// records.size() + i for the i-th record decoded anew.
using RecordSources = std::vector<std::size_t>;

// Brings `records` to the new file's and sets `change` to say exactly how: the old records
// [0, keptFront) and [keptBack, old size) stay as they are, and between them come `sources` in
// order. The first use of an old record between the kept ends keeps it (moved); any other use
// is a copy, told as added. Old records not kept go into change.removed. Whether the new
// records differ from the old. Requires keptFront <= keptBack <= records.size().
bool applySources(std::vector<RunRecord>& records, std::size_t keptFront, std::size_t keptBack,
                  const RecordSources& sources, std::vector<RunRecord>& decoded,
                  RunsChange& change);

// The new records are `decoded`, all of them anew; every old one is removed.
bool replaceAll(std::vector<RunRecord>& records, std::vector<RunRecord> decoded,
                RunsChange& change);

// Every old record is removed and there are none. Whether there were any.
bool removeEvery(std::vector<RunRecord>& records, RunsChange& change);

// Every record is kept where it was.
void keepEvery(const std::vector<RunRecord>& records, RunsChange& change);

}  // namespace vesk
