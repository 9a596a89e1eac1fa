#pragma once

#include <cstddef>

namespace vesk::app {

// The process's memory policy, which is the application's to set and not the library's. A large
// change of the data directory (a prune or a rewrite of runs.json) lets go of many records, and
// of lists as long as all of them that the reader and the consumers need for a moment; glibc's
// allocator would keep those pages resident for the life of the process, as free blocks among
// the live ones. Taken around the handling of one change: when that left much more free than
// before, the whole free pages go back to the system. Elsewhere than glibc the allocator
// decides, and nothing is measured.
class FreedMemory {
 public:
  // How much more must be free after a change for giving it back to be worth it: a 1% prune of
  // 100,000 records frees about 300 KB, a read that could not patch the file a few MB.
  static constexpr std::size_t kManyBytes = std::size_t{256} << 10;

  // Notes how much is free now.
  FreedMemory();
  // Gives whole free pages back when at least kManyBytes more are free than at construction.
  void giveBackIfMany() const;

 private:
  std::size_t freeBefore_ = 0;
};

}  // namespace vesk::app
