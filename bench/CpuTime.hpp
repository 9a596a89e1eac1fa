#pragma once

// Timing by the thread's CPU time around the measured call alone, so that a loaded machine and
// the set-up of each iteration do not enter the ratios. Benchmarks using it call UseManualTime.

#include <benchmark/benchmark.h>

#include <ctime>

namespace vesk::bench {

inline double threadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs `measured` once per iteration and reports the thread's CPU time it took.
template <class Measured>
void timeCpu(benchmark::State& state, Measured&& measured) {
  for (auto _ : state) {
    double start = threadSeconds();
    measured();
    state.SetIterationTime(threadSeconds() - start);
  }
}

}  // namespace vesk::bench
