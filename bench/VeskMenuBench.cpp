// vesk-menu end to end on a pseudo-terminal, with a data directory of 100,000 records: from
// a change to the last byte of the redraw, against one VeskFiles::runs of the same runs.json.
// Also prints what vesk-menu keeps resident after a refresh, against the size of runs.json.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "VeskKit/ListenerState.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "bench/MenuOnPty.hpp"
#include "bench/Ratios.hpp"
#include "bench/RunsData.hpp"

namespace vesk::bench {
namespace {

constexpr std::int64_t kRecords = 100'000;

const std::filesystem::path& dataRoot() {
  static const std::filesystem::path root = makeRunsDirectories("menu-bench", {kRecords});
  return root;
}

VeskPaths paths() { return runsPaths(dataRoot(), kRecords); }

// A state whose listener is this process, so that it counts as running, with a run named
// `name` in progress.
std::string stateWith(const std::string& name) {
  auto now = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  ListenerState state{.pid = static_cast<std::int32_t>(::getpid()),
                      .startedAt = now - 1000,
                      .updatedAt = now,
                      .apps = {},
                      .runs = {RunState{.app = "github",
                                        .ref = "acme/web#1",
                                        .sessionId = "abc",
                                        .cwd = "/tmp",
                                        .startedAt = now - 500,
                                        .tool = "claude",
                                        .name = name,
                                        .summons = "sm_bench",
                                        .waiting = std::nullopt,
                                        .url = std::nullopt,
                                        .herdr = std::nullopt}}};
  return state.encode();
}

// Set by the menu benchmarks: what vesk-menu kept after a refresh.
double residentKb = 0;
double peakKb = 0;
double historyResidentKb = 0;  // with the history screen open

// Resident memory of this process in kB.
double ownResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::strtod(line.c_str() + 6, nullptr);
  }
  return 0;
}

void BM_VeskFilesRuns(benchmark::State& state) {
  VeskPaths data = paths();
  for (auto _ : state) {
    std::vector<RunRecord> records = VeskFiles::runs(data);
    benchmark::DoNotOptimize(records.data());
  }
}

void BM_StateRenamedToRedraw(benchmark::State& state) {
  VeskPaths data = paths();
  writeFile(data.state(), stateWith("Start"));
  settle(data.runs());
  Menu menu(paths().home);
  int round = 0;
  for (auto _ : state) {
    std::string name = "Bench run " + std::to_string(++round);
    std::filesystem::path temporary = data.home / ".state.json.tmp";
    writeFile(temporary, stateWith(name));
    menu.drain();
    auto begin = std::chrono::steady_clock::now();
    std::filesystem::rename(temporary, data.state());
    if (!menu.readUntil(name, kFrameEnd)) {
      state.SkipWithError("no redraw");
      break;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  residentKb = menu.statusKb("VmRSS");
  peakKb = menu.statusKb("VmHWM");
}

void BM_HistoryKeyToRedraw(benchmark::State& state) {
  VeskPaths data = paths();
  writeFile(data.state(), stateWith("Start"));
  settle(data.runs());
  Menu menu(paths().home);
  menu.type("h");
  if (!menu.readUntil("History", kFrameEnd)) state.SkipWithError("no history");
  int round = 0;
  for (auto _ : state) {
    menu.drain();
    auto begin = std::chrono::steady_clock::now();
    // Down, then up now and then, so that the selection stays among the first screens.
    menu.type(++round % 8 == 0 ? "\x1b[A" : "\x1b[B");
    if (!menu.readUntil("\x1b[H", kFrameEnd)) {
      state.SkipWithError("no redraw");
      break;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  historyResidentKb = menu.statusKb("VmRSS");
}

}  // namespace
}  // namespace vesk::bench

BENCHMARK(vesk::bench::BM_VeskFilesRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(vesk::bench::BM_StateRenamedToRedraw)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(vesk::bench::BM_HistoryKeyToRedraw)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  using namespace vesk::bench;
  benchmark::Initialize(&argc, argv);
  // Where vesk-menu's memory goes, beside what it keeps of runs.json: the program itself on a
  // data directory without runs, and the decoded records alone (measured in this process, before
  // anything else took memory here).
  double programKb = 0;
  {
    std::filesystem::create_directories(dataRoot() / "none");
    Menu empty(dataRoot() / "none");
    programKb = empty.statusKb("VmRSS");
  }
  double recordsKb = 0;
  {
    double before = ownResidentKb();
    std::vector<vesk::RunRecord> records = vesk::VeskFiles::runs(paths());
    recordsKb = ownResidentKb() - before;
    benchmark::DoNotOptimize(records.data());
  }
  RatioReporter reporter;
  reporter.compare("vesk::bench::BM_StateRenamedToRedraw/manual_time",
                   "vesk::bench::BM_VeskFilesRuns",
                   "vesk-menu, new state.json to redraw, 100000 records / VeskFiles::runs");
  reporter.compare("vesk::bench::BM_HistoryKeyToRedraw/manual_time",
                   "vesk::bench::BM_VeskFilesRuns",
                   "vesk-menu, history key to redraw, 100000 records / VeskFiles::runs");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  double fileKb = static_cast<double>(std::filesystem::file_size(paths().runs())) / 1024.0;
  auto print = [&](const char* what, double kb) {
    if (kb > 0) std::printf("  %-60s %7.3fx\n", what, kb / fileKb);
  };
  print("vesk-menu resident after a refresh / runs.json size", residentKb);
  print("vesk-menu peak resident / runs.json size", peakKb);
  print("vesk-menu resident with the history open / runs.json size", historyResidentKb);
  print("  the program on a data directory without runs / runs.json size", programKb);
  print("  the decoded records alone / runs.json size", recordsKb);
  std::filesystem::remove_all(dataRoot());
  benchmark::Shutdown();
}
