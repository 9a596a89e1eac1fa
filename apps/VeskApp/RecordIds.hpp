#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "VeskKit/RunRecord.hpp"
#include "VeskKit/RunsChange.hpp"

namespace vesk::app {

// The run ids of runs.json, followed read by read from what each read changed: how many records
// hold each id, and how many of them have an outcome. It tells which records newly ended, and
// whether the data still holds a run. Ids compare under canonical equivalence; they are kept as
// keyed 64-bit hashes of their NFC form, not as texts.
//
// A finished run stays ended while the records hold it. When a read that could not decode the
// file (torn, missing) takes it away, it stays ended until a read that could decode the file
// still lacks it: a torn runs.json followed by the good one announces nothing again, and ids
// that a prune took away are not kept for good.
class RecordIds {
 public:
  // The key an id is kept under.
  [[nodiscard]] static std::uint64_t keyOf(std::string_view id);

  // Applies one read: `records` now, `change` how they follow from the records of the read
  // before (everything new at the first read), `decoded` whether the file could be decoded.
  // Gives the indices into `records` of the records that newly ended, in file order: records
  // decoded anew with an outcome whose id was not ended before; of several with one id, the
  // first. Requires: `change` describes `records` against the records of the last apply.
  std::vector<std::size_t> apply(const RunsChange& change, std::span<const RunRecord> records,
                                 bool decoded);

  // How many records hold a run of id `key`.
  [[nodiscard]] std::size_t recordsOf(std::uint64_t key) const;
  // Whether run `key` counts as ended: a record of it has an outcome, or one had until a read
  // that could not be decoded.
  [[nodiscard]] bool ended(std::uint64_t key) const;
  // How many ids are kept, those held after undecodable reads included.
  [[nodiscard]] std::size_t size() const { return used_ + held_.size(); }

 private:
  // One id of the records; a slot whose `records` is 0 is free.
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t records = 0;
    std::uint32_t ended = 0;
  };

  // The slot of `key`, or the free slot where it would go.
  [[nodiscard]] std::size_t find(std::uint64_t key) const;
  Slot& add(std::uint64_t key);
  void erase(std::size_t at);
  void resize(std::size_t capacity);

  // An open-addressed table (16 bytes per slot, between a quarter and seven eighths full): it
  // grows and shrinks with the records.
  std::vector<Slot> slots_{};
  std::size_t used_ = 0;
  std::unordered_set<std::uint64_t> held_{};  // ended, taken away by undecodable reads
};

}  // namespace vesk::app
