#pragma once

#include <memory>
#include <vector>

#include "VeskKit/RunRecord.hpp"
#include "VeskKit/RunsChange.hpp"
#include "VeskKit/VeskPaths.hpp"

namespace vesk {

// runs.json read again and again by a long-lived process. Each read gives exactly what
// VeskFiles::runs gives for the file as it is at that moment, but costs what changed: an
// unchanged file is not read at all, and an element whose bytes equal one of the last read
// keeps its record instead of being decoded again. Keeps the records, where each element of
// the last file lay with a keyed digest of its bytes, a JSON parser and a reading buffer of a
// quarter of a megabyte between reads (never the whole file, but for a file decoded whole); the
// records a read removes live until the next read. Never fails or throws: a missing,
// unreadable or undecodable file, or one there is no memory for, gives no records; a file
// that changes while it is read is read again. One thread at a time; movable, not copyable
// (a moved-from reader can only be assigned or destroyed).
class RunsReader {
 public:
  // What one read gives.
  struct Update {
    // runs.json in file order; the reader's own list, valid until its next read.
    const std::vector<RunRecord>& records;
    // Whether the records differ from those before this read (empty before the first).
    bool changed = false;
    // How `records` follow from those of the read before, exactly: none() when `changed` is
    // false. A first read adds every record; a file that cannot be read removes every one.
    // The reader's own, valid until its next read.
    const RunsChange& change;
    // Whether runs.json was there and decoded as a JSON array (one that lists no records, or
    // whose elements are all foreign, included); false for a missing, unreadable, torn or
    // otherwise undecodable file, which gives no records.
    bool decoded = false;
  };

  explicit RunsReader(VeskPaths paths);
  ~RunsReader();
  RunsReader(RunsReader&&) noexcept;
  RunsReader& operator=(RunsReader&&) noexcept;
  RunsReader(const RunsReader&) = delete;
  RunsReader& operator=(const RunsReader&) = delete;

  // Brings the records up to date with runs.json. The file is read only when its identity
  // (device, inode, size, modification and change times) differs from the last read's, or
  // when those times are too recent to rule out a later write in the same clock tick.
  Update read();

  // The records of the last read; empty before the first.
  [[nodiscard]] const std::vector<RunRecord>& records() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vesk
