#pragma once

// A data directory as a running listener leaves it, for the benchmarks that follow a front end
// through changes of it.

#include <chrono>
#include <filesystem>

#include "VeskKit/VeskPaths.hpp"
#include "bench/MenuOnPty.hpp"
#include "bench/RunsData.hpp"
#include "tests/MenuTesting.hpp"

namespace vesk::bench {

// Now, in ms since 1970, as the data files count time.
inline double nowMs() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
}

// A quiet data directory: the listener (this process) runs, nothing goes on, and both files
// are old enough that their stamps tell all (so that no front end reads them again just in
// case).
inline void quiet(const VeskPaths& data) {
  writeFile(data.state(), testing::liveState().encode());
  settle(data.runs());
  settle(data.state());
}

}  // namespace vesk::bench
