#include "VeskKit/internal/RunsChangeBuilder.hpp"

#include <iterator>
#include <utility>

namespace vesk {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Adds `count` records kept from index `from` of the last read to the end of `change`.
void keep(RunsChange& change, std::size_t from, std::size_t count) {
  if (count == 0) return;
  if (!change.pieces.empty() && change.pieces.back().from &&
      *change.pieces.back().from + change.pieces.back().count == from) {
    change.pieces.back().count += count;
  } else {
    change.pieces.push_back({.count = count, .from = from});
  }
}

// Adds `count` records decoded anew to the end of `change`.
void add(RunsChange& change, std::size_t count) {
  if (count == 0) return;
  if (!change.pieces.empty() && !change.pieces.back().from) {
    change.pieces.back().count += count;
  } else {
    change.pieces.push_back({.count = count});
  }
}

}  // namespace

bool applySources(std::vector<RunRecord>& records, std::size_t keptFront, std::size_t keptBack,
                  const RecordSources& sources, std::vector<RunRecord>& decoded,
                  RunsChange& change) {
  const std::size_t n = records.size();
  const std::size_t between = keptBack - keptFront;
  auto value = [&](std::size_t source) -> const RunRecord& {
    return source < n ? records[source] : decoded[source - n];
  };
  bool changed = sources.size() != between;
  for (std::size_t m = 0; m < sources.size() && !changed; ++m) {
    changed = sources[m] != keptFront + m && value(sources[m]) != records[keptFront + m];
  }

  change = {};
  keep(change, 0, keptFront);
  std::vector<std::size_t> movedTo(between, kNone);
  std::size_t next = 0;  // of the new records between the ends
  for (std::size_t source : sources) {
    if (source >= keptFront && source < keptBack && movedTo[source - keptFront] == kNone) {
      movedTo[source - keptFront] = next;
      keep(change, source, 1);
    } else {
      add(change, 1);
    }
    ++next;
  }
  keep(change, keptBack, n - keptBack);

  // Old records that stay where they were, at the start and at the end of those between, are
  // left in place: only the new records between those [inner, innerEnd) of `sources` are built
  // apart (old ones move, others are copied), so that a change among many records moves what
  // changed and never a second list of all of them.
  std::size_t inner = 0;
  while (inner < sources.size() && inner < between && sources[inner] == keptFront + inner) {
    ++inner;
  }
  std::size_t innerEnd = sources.size();
  while (innerEnd > inner && between - (sources.size() - innerEnd) > inner) {
    std::size_t old = keptBack - (sources.size() - innerEnd) - 1;
    if (sources[innerEnd - 1] != old || movedTo[old - keptFront] != innerEnd - 1) break;
    --innerEnd;
  }
  const std::size_t oldFrom = keptFront + inner;
  const std::size_t oldTo = keptBack - (sources.size() - innerEnd);
  std::vector<RunRecord> middle;
  middle.reserve(innerEnd - inner);
  for (std::size_t m = inner; m < innerEnd; ++m) {
    std::size_t source = sources[m];
    if (source >= n) {
      middle.push_back(std::move(decoded[source - n]));
    } else if (source < oldFrom || source >= oldTo) {
      middle.push_back(records[source]);  // a copy of a record that stays in place
    } else if (std::size_t first = movedTo[source - keptFront]; first == m) {
      middle.push_back(std::move(records[source]));  // its first use
    } else {
      middle.push_back(middle[first - inner]);  // a second use
    }
  }
  // Those not kept go, after every copy of them was taken.
  for (std::size_t i = inner; i < between; ++i) {
    if (movedTo[i] != kNone) continue;
    change.removedAt.push_back(keptFront + i);
    change.removed.push_back(std::move(records[keptFront + i]));
  }
  auto at = [&](std::size_t i) { return records.begin() + static_cast<std::ptrdiff_t>(i); };
  if (middle.size() == oldTo - oldFrom) {
    std::move(middle.begin(), middle.end(), at(oldFrom));
  } else {
    std::size_t count = n - (oldTo - oldFrom) + middle.size();
    if (count > records.capacity()) records.reserve(withRoom(count));
    records.erase(at(oldFrom), at(oldTo));
    records.insert(at(oldFrom), std::make_move_iterator(middle.begin()),
                   std::make_move_iterator(middle.end()));
  }
  return changed;
}

bool replaceAll(std::vector<RunRecord>& records, std::vector<RunRecord> decoded,
                RunsChange& change) {
  bool changed = decoded != records;
  change = {};
  add(change, decoded.size());
  change.removedAt.resize(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) change.removedAt[i] = i;
  change.removed = std::exchange(records, std::move(decoded));
  return changed;
}

bool removeEvery(std::vector<RunRecord>& records, RunsChange& change) {
  return replaceAll(records, {}, change);
}

void keepEvery(const std::vector<RunRecord>& records, RunsChange& change) {
  change = {};
  keep(change, 0, records.size());
}

}  // namespace vesk
