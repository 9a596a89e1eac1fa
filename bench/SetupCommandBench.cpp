// vesk-menu stays live while veskctl runs: the time from a key to its frame while a command
// that takes 5 s runs, against the same with nothing running (the target is at most 1.5x).
// Two menus are timed in turn, one idle and one running the command, so that both meet the
// same load of a shared machine; the ratio is that of their medians.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/MenuOnPty.hpp"
#include "bench/Ratios.hpp"

namespace vesk::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A folder of the benchmark's own: the data directory, a home, and an application bundle whose
// veskctl is the stand-in, except that `trust` takes 5 s before it is applied.
const std::filesystem::path& root() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path made = std::filesystem::temp_directory_path() / "vesk-setup-bench";
    std::filesystem::remove_all(made);
    std::filesystem::create_directories(made / "data");
    std::filesystem::create_directories(made / "home");
    std::filesystem::path helpers = made / "Vesk.app/Contents/Helpers";
    std::filesystem::create_directories(helpers);
    std::ofstream(helpers / "veskctl") << "#!/bin/sh\nif [ \"$1\" = trust ]; then sleep 5; fi\n"
                                       << "exec '" << VESKCTL << "' \"$@\"\n";
    ::chmod((helpers / "veskctl").c_str(), 0755);
    ::setenv("HOME", (made / "home").c_str(), 1);
    return made;
  }();
  return folder;
}

// The settings screen of vesk-menu, once its reports came.
Menu settingsMenu() {
  return Menu(root() / "data", {"--settings", "--bundle", (root() / "Vesk.app").string()},
              "Runs at once");
}

// `?` shows the keys and `?` again goes back: each press draws a frame that differs. The
// seconds from the key to the end of its frame, or a negative number when none came.
double keyToFrame(Menu& menu) {
  menu.drain();
  Clock::time_point begin = Clock::now();
  menu.type("?");
  if (!menu.readUntil("\x1b[H", kFrameEnd)) return -1;
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? 0 : values[values.size() / 2];
}

double measuredRatio = 0;

void BM_KeyToFrameWhileACommandRuns(benchmark::State& state) {
  // Both show what came of a command, so that their frames are alike: the idle one's is over.
  Menu idle = settingsMenu();
  idle.type("\r2\r");
  if (!idle.readUntil("veskctl limits runs 2", kFrameEnd)) state.SkipWithError("not listed");
  idle.type("\r");
  if (!idle.readUntil("esc goes back", kFrameEnd)) state.SkipWithError("not done");
  Menu busy = settingsMenu();
  // The fourth row, "Trust codex worktrees": listed, then run.
  busy.type("\x1b[B\x1b[B\x1b[B\r");
  if (!busy.readUntil("veskctl trust codex on", kFrameEnd)) state.SkipWithError("not listed");
  busy.type("\r");
  if (!busy.readUntil("Running", kFrameEnd)) state.SkipWithError("not running");
  Clock::time_point began = Clock::now();
  std::vector<double> idleTimes;
  std::vector<double> busyTimes;
  for (auto _ : state) {
    double quiet = keyToFrame(idle);
    double running = keyToFrame(busy);
    if (quiet < 0 || running < 0) {
      state.SkipWithError("no frame");
      break;
    }
    idleTimes.push_back(quiet);
    busyTimes.push_back(running);
    state.SetIterationTime(running);
  }
  if (Clock::now() - began > std::chrono::seconds(5)) {
    state.SkipWithError("the command ended before the keys did");
  }
  state.counters["idle_median_ms"] = median(idleTimes) * 1000;
  state.counters["running_median_ms"] = median(busyTimes) * 1000;
  measuredRatio = median(busyTimes) / median(idleTimes);
}

}  // namespace
}  // namespace vesk::bench

// Few enough keys that all of them fall within the command's 5 s.
BENCHMARK(vesk::bench::BM_KeyToFrameWhileACommandRuns)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  using namespace vesk::bench;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (measuredRatio <= 0) return 1;
  reporter.note("vesk-menu, key to frame while a 5 s command runs / nothing running (medians)",
                measuredRatio);
  reporter.printRatios();
  return 0;
}
