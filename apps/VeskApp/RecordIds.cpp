#include "apps/VeskApp/RecordIds.hpp"

#include <string>

#include "VeskKit/internal/KeyedHash.hpp"
#include "VeskKit/internal/Text.hpp"

namespace vesk::app {

std::uint64_t RecordIds::keyOf(std::string_view id) {
  if (text::isNfc(id)) return keyedHash(id);
  return keyedHash(text::nfc(id));
}

std::vector<std::size_t> RecordIds::apply(const RunsChange& change,
                                          std::span<const RunRecord> records, bool decoded) {
  std::vector<std::size_t> newlyEnded;
  // Records come in before the removed ones go: a record whose bytes changed but kept its id
  // and outcome (a removed record and a new one) is still counted as ended when it is met.
  std::size_t at = 0;
  for (const RunsChange::Piece& piece : change.pieces) {
    if (piece.from) {
      at += piece.count;
      continue;
    }
    for (std::size_t end = at + piece.count; at < end && at < records.size(); ++at) {
      const RunRecord& record = records[at];
      std::uint64_t key = keyOf(record.id());
      Count& count = counts_[key];
      ++count.records;
      if (!record.outcome) continue;
      if (count.ended == 0 && !held_.contains(key)) newlyEnded.push_back(at);
      ++count.ended;
    }
  }
  for (const RunRecord& record : change.removed) {
    auto found = counts_.find(keyOf(record.id()));
    if (found == counts_.end()) continue;
    Count& count = found->second;
    if (count.records > 0) --count.records;
    if (record.outcome && count.ended > 0 && --count.ended == 0 && !decoded) {
      held_.insert(found->first);
    }
    if (count.records == 0) counts_.erase(found);
  }
  // A file that decoded lets go of every held id it lacks; those it holds again are counted.
  if (decoded) held_.clear();
  return newlyEnded;
}

std::size_t RecordIds::recordsOf(std::uint64_t key) const {
  auto found = counts_.find(key);
  return found == counts_.end() ? 0 : found->second.records;
}

bool RecordIds::ended(std::uint64_t key) const {
  auto found = counts_.find(key);
  return (found != counts_.end() && found->second.ended > 0) || held_.contains(key);
}

}  // namespace vesk::app
