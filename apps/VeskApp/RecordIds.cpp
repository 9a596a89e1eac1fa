#include "apps/VeskApp/RecordIds.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "VeskKit/internal/KeyedHash.hpp"
#include "VeskKit/internal/Text.hpp"

namespace vesk::app {

std::uint64_t RecordIds::keyOf(std::string_view id) {
  if (text::isNfc(id)) return keyedHash(id);
  return keyedHash(text::nfc(id));
}

std::size_t RecordIds::find(std::uint64_t key) const {
  std::size_t mask = slots_.size() - 1;
  std::size_t at = static_cast<std::size_t>(key) & mask;
  while (slots_[at].records != 0 && slots_[at].key != key) at = (at + 1) & mask;
  return at;
}

void RecordIds::resize(std::size_t capacity) {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
  for (const Slot& slot : old) {
    if (slot.records != 0) slots_[find(slot.key)] = slot;
  }
}

RecordIds::Slot& RecordIds::add(std::uint64_t key) {
  if (slots_.empty() || (used_ + 1) * 8 > slots_.size() * 7)
    resize(std::max<std::size_t>(16, slots_.size() * 2));
  Slot& slot = slots_[find(key)];
  if (slot.records == 0) {
    slot.key = key;
    ++used_;
  }
  ++slot.records;
  return slot;
}

void RecordIds::erase(std::size_t at) {
  // Later slots of the same run of slots move back, so that every look-up still finds its key
  // before the first free slot.
  std::size_t mask = slots_.size() - 1;
  slots_[at] = Slot{};
  for (std::size_t next = (at + 1) & mask; slots_[next].records != 0; next = (next + 1) & mask) {
    std::size_t home = static_cast<std::size_t>(slots_[next].key) & mask;
    // The slot may move to `at` when its home is not in (at, next], cyclically.
    bool stays = at <= next ? (at < home && home <= next) : (at < home || home <= next);
    if (stays) continue;
    slots_[at] = slots_[next];
    slots_[next] = Slot{};
    at = next;
  }
  --used_;
  if (slots_.size() > 16 && used_ * 4 < slots_.size()) resize(slots_.size() / 2);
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
      Slot& slot = add(key);
      if (!record.outcome) continue;
      if (slot.ended == 0 && !held_.contains(key)) newlyEnded.push_back(at);
      ++slot.ended;
    }
  }
  for (const RunRecord& record : change.removed) {
    if (slots_.empty()) break;
    std::uint64_t key = keyOf(record.id());
    std::size_t place = find(key);
    Slot& slot = slots_[place];
    if (slot.records == 0) continue;
    if (record.outcome && slot.ended > 0 && --slot.ended == 0 && !decoded) held_.insert(key);
    if (--slot.records == 0) erase(place);
  }
  // A file that decoded lets go of every held id it lacks; those it holds again are counted.
  if (decoded) held_.clear();
  return newlyEnded;
}

std::size_t RecordIds::recordsOf(std::uint64_t key) const {
  return slots_.empty() ? 0 : slots_[find(key)].records;
}

bool RecordIds::ended(std::uint64_t key) const {
  return (!slots_.empty() && slots_[find(key)].ended > 0) || held_.contains(key);
}

}  // namespace vesk::app
