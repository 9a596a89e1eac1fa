// What the menu bar computes on each change of the data directory, against the read it follows:
// VeskFiles::runs of the same runs.json is the floor. Times are the thread's CPU time around
// the measured call alone, so that a loaded machine and the set-up of each iteration (copying
// the previous watch) do not enter the ratios.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Format.hpp"
#include "VeskKit/RunWatch.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "VeskKit/VeskSnapshot.hpp"
#include "bench/CpuTime.hpp"
#include "bench/Ratios.hpp"
#include "bench/RunsData.hpp"

namespace vesk::bench {
namespace {

constexpr std::int64_t kCounts[] = {10'000, 100'000};

const std::filesystem::path& dataRoot() {
  static const std::filesystem::path root =
      makeRunsDirectories("snapshot-bench", {kCounts[0], kCounts[1]});
  return root;
}

VeskPaths pathsFor(std::int64_t count) { return runsPaths(dataRoot(), count); }

// A listener with a few apps and runs, one of them waiting, as state.json has them.
ListenerState liveState() {
  ListenerState state{.pid = 4242, .startedAt = kNowMs - 3'600'000, .updatedAt = kNowMs};
  for (const char* key : {"github.com/claude", "linear.app/codex", "slack.com/claude"}) {
    state.apps[key] = AppState{.agent = "claude", .connected = true};
  }
  state.apps["gitlab.com/cursor"] = AppState{.agent = "cursor", .missing = "cursor-agent"};
  for (int i = 0; i < 4; ++i) {
    RunState run{.app = "github",
                 .ref = "acme/webapp#" + std::to_string(100 + i),
                 .sessionId = "5f0c1d2e-3b1d-4e7a-9c6f-2d8b1a4e7f3" + std::to_string(i),
                 .cwd = "/Users/dana/code/webapp",
                 .startedAt = kNowMs - 600'000.0 * (i + 1),
                 .summons = "sm_live" + std::to_string(i)};
    if (i == 2) run.waiting = Waiting{.since = kNowMs - 60'000, .what = "Approve the plan"};
    state.runs.push_back(std::move(run));
  }
  return state;
}

void BM_VeskFilesRuns(benchmark::State& state) {
  VeskPaths paths = pathsFor(state.range(0));
  timeCpu(state, [&] {
    std::vector<RunRecord> records = VeskFiles::runs(paths);
    benchmark::DoNotOptimize(records.data());
  });
}

void BM_SnapshotBuild(benchmark::State& state) {
  std::vector<RunRecord> records = VeskFiles::runs(pathsFor(state.range(0)));
  std::optional<ListenerState> listener = liveState();
  // The generated runs lead up to 13:02 UTC, 22:02 in Tokyo: most of a day of them is today.
  Calendar calendar = Calendar::named("Asia/Tokyo").value();
  Instant now = Format::date(kNowMs);
  timeCpu(state, [&] {
    VeskSnapshot snapshot = VeskSnapshot::build(listener, true, records, false, now, calendar);
    benchmark::DoNotOptimize(snapshot.earlier.data());
  });
  state.counters["earlier"] = static_cast<double>(
      VeskSnapshot::build(listener, true, records, false, now, calendar).earlier.size());
}

// A second look at the same data: the caller hands in the watch of the first look, moved, as
// it keeps it; the copy that stands in for it here is made outside the measured time.
void BM_RunWatchLook(benchmark::State& state) {
  std::vector<RunRecord> records = VeskFiles::runs(pathsFor(state.range(0)));
  std::optional<ListenerState> listener = liveState();
  RunWatch first = RunWatch::look(std::nullopt, listener, true, records).first;
  for (auto _ : state) {
    std::optional<RunWatch> previous = first;
    double start = threadSeconds();
    auto [watch, events] = RunWatch::look(std::move(previous), listener, true, records);
    benchmark::DoNotOptimize(events.data());
    state.SetIterationTime(threadSeconds() - start);
    if (!events.empty()) state.SkipWithError("a second look announced something");
  }
  state.counters["ended"] = static_cast<double>(first.ended.size());
}

// The same with the previous watch passed as it stands, so that look copies it.
void BM_RunWatchLookCopying(benchmark::State& state) {
  std::vector<RunRecord> records = VeskFiles::runs(pathsFor(state.range(0)));
  std::optional<ListenerState> listener = liveState();
  std::optional<RunWatch> first = RunWatch::look(std::nullopt, listener, true, records).first;
  timeCpu(state, [&] {
    auto [watch, events] = RunWatch::look(first, listener, true, records);
    benchmark::DoNotOptimize(events.data());
  });
}

// Each benchmark on both files, timed by hand in CPU time.
void onEachFile(benchmark::internal::Benchmark* target) {
  for (std::int64_t count : kCounts) target->Arg(count);
  target->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_VeskFilesRuns)->Apply(onEachFile);
BENCHMARK(BM_SnapshotBuild)->Apply(onEachFile);
BENCHMARK(BM_RunWatchLook)->Apply(onEachFile);
BENCHMARK(BM_RunWatchLookCopying)->Apply(onEachFile);

}  // namespace
}  // namespace vesk::bench

int main(int argc, char** argv) {
  using namespace vesk::bench;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  for (std::int64_t count : kCounts) {
    std::string n = std::to_string(count);
    std::string floor = "BM_VeskFilesRuns/" + n + "/manual_time";
    reporter.compare("BM_SnapshotBuild/" + n + "/manual_time", floor,
                     "VeskSnapshot::build, " + n + " records / VeskFiles::runs");
    reporter.compare("BM_RunWatchLook/" + n + "/manual_time", floor,
                     "RunWatch::look (second), " + n + " records / VeskFiles::runs");
    reporter.compare("BM_RunWatchLookCopying/" + n + "/manual_time", floor,
                     "RunWatch::look (second, copying), " + n + " records / VeskFiles::runs");
  }
  // Growth from 10,000 to 100,000 records: 10x is linear, about 12.5x is n log n.
  for (const char* name :
       {"BM_VeskFilesRuns", "BM_SnapshotBuild", "BM_RunWatchLook", "BM_RunWatchLookCopying"}) {
    reporter.compare(std::string(name) + "/100000/manual_time",
                     std::string(name) + "/10000/manual_time",
                     std::string(name).substr(3) + ", 100000 records / 10000 records");
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  std::filesystem::remove_all(dataRoot());
  benchmark::Shutdown();
}
