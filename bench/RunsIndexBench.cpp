// How building the run history compares with reading the runs it is built from: the floor is
// VeskFiles::runs of the same runs.json, measured in the same run. Grouping must not ask the
// zone rules once per record, and the whole must stay n log n; following a change from what is
// kept must cost what changed.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "VeskKit/Format.hpp"
#include "VeskKit/RunsIndex.hpp"
#include "VeskKit/RunWatch.hpp"
#include "VeskKit/RunsChange.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "apps/VeskApp/HistoryText.hpp"
#include "apps/VeskApp/RecordDays.hpp"
#include "apps/VeskApp/RecordIds.hpp"
#include "bench/Ratios.hpp"
#include "bench/RunsData.hpp"

namespace vesk::bench {
namespace {

constexpr std::int64_t kSizes[] = {10'000, 100'000};

const std::filesystem::path& dataRoot() {
  static const std::filesystem::path root =
      makeRunsDirectories("runs-index-bench", {kSizes[0], kSizes[1]});
  return root;
}

VeskPaths pathsFor(std::int64_t count) { return runsPaths(dataRoot(), count); }

// A live listener with five runs in progress, two of them already recorded.
ListenerState liveState(const std::vector<RunRecord>& records) {
  ListenerState state{.pid = 1, .startedAt = 0, .updatedAt = 0, .apps = {}, .runs = {}};
  for (std::size_t i = 0; i < 5; ++i) {
    const RunRecord& source = records[records.size() - 1 - i * 7];
    state.runs.push_back(
        RunState{.app = source.app,
                 .ref = source.ref,
                 .sessionId = source.sessionId,
                 .cwd = source.cwd,
                 .startedAt = i < 2 ? source.startedAt : kNowMs - 1000.0 * static_cast<double>(i),
                 .tool = source.tool,
                 .name = source.name,
                 .summons = source.summons,
                 .waiting = std::nullopt,
                 .url = source.url,
                 .herdr = source.herdr});
  }
  return state;
}

void BM_RunsFloor(benchmark::State& state) {
  VeskPaths paths = pathsFor(state.range(0));
  for (auto _ : state) {
    std::vector<RunRecord> records = VeskFiles::runs(paths);
    benchmark::DoNotOptimize(records.data());
  }
}

void runDays(benchmark::State& state, const std::vector<RunRecord>& records) {
  std::optional<ListenerState> listener = liveState(records);
  Calendar calendar = Calendar::named("America/New_York").value();
  Locale locale{"en_US"};
  Instant now = Format::date(kNowMs);
  for (auto _ : state) {
    std::vector<RunDay> days = RunsIndex::days(listener, true, records, now, calendar, locale);
    benchmark::DoNotOptimize(days.data());
  }
}

void BM_RunsIndexDays(benchmark::State& state) {
  runDays(state, VeskFiles::runs(pathsFor(state.range(0))));
}

// The same records in random order: the day found last no longer holds the next record.
void BM_RunsIndexDaysShuffled(benchmark::State& state) {
  std::vector<RunRecord> records = VeskFiles::runs(pathsFor(state.range(0)));
  std::shuffle(records.begin(), records.end(), std::mt19937(11));
  runDays(state, records);
}

// What the session does with one change of runs.json, from what it keeps: the ids and the days
// take the change, earlier today comes from the days, and the history is built from them (as
// vesk-menu's history screen is). Each iteration applies a change and the one that undoes it.
struct Followed {
  std::vector<RunRecord> records;
  Calendar calendar = Calendar::named("America/New_York").value();
  Locale locale{"en_US"};
  Instant now = Format::date(kNowMs);
  std::optional<ListenerState> listener;
  app::RecordIds ids;
  app::RecordDays days;

  explicit Followed(std::vector<RunRecord> all) : records(std::move(all)) {
    listener = liveState(records);
    RunsChange first{.pieces = {{.count = records.size(), .from = std::nullopt}}};
    ids.apply(first, records, true);
    days.apply(first, records, calendar);
  }

  void take(const RunsChange& change, const std::vector<RunRecord>& current) {
    ids.apply(change, current, true);
    days.apply(change, current, calendar);
    std::vector<RunRecord> earlier = days.earlier(current, calendar.startOfDay(now));
    app::HistoryList history(days, ids, current, listener, true, now, calendar, locale);
    benchmark::DoNotOptimize(earlier.data());
    benchmark::DoNotOptimize(history.lineCount());
  }
};

// `first` of the records removed from the front, then put back.
void followFront(benchmark::State& state, std::size_t first) {
  std::vector<RunRecord> all = VeskFiles::runs(pathsFor(state.range(0)));
  std::vector<RunRecord> rest(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
  RunsChange prune{.pieces = {{.count = rest.size(), .from = first}}};
  for (std::size_t i = 0; i < first; ++i) {
    prune.removedAt.push_back(i);
    prune.removed.push_back(all[i]);
  }
  RunsChange back{.pieces = {{.count = first, .from = std::nullopt}, {.count = rest.size(), .from = 0}}};
  Followed followed(all);
  for (auto _ : state) {
    followed.take(prune, rest);
    followed.take(back, all);
  }
}

void BM_FollowPruneOnePercent(benchmark::State& state) {
  followFront(state, static_cast<std::size_t>(state.range(0) / 100));
}

// The last record added, then removed.
void BM_FollowAppend(benchmark::State& state) {
  std::vector<RunRecord> all = VeskFiles::runs(pathsFor(state.range(0)));
  std::vector<RunRecord> fewer(all.begin(), all.end() - 1);
  RunsChange append{.pieces = {{.count = fewer.size(), .from = 0}, {.count = 1, .from = std::nullopt}}};
  RunsChange undo{.pieces = {{.count = fewer.size(), .from = 0}},
                  .removedAt = {fewer.size()},
                  .removed = {all.back()}};
  Followed followed(fewer);
  for (auto _ : state) {
    followed.take(append, all);
    followed.take(undo, fewer);
  }
}

// Heap bytes that the ids and the days of every record keep, against the file's size; beside
// them, the run watch's set of every ended id that they replace.
void printKeptBytes(std::int64_t count) {
  std::vector<RunRecord> records = VeskFiles::runs(pathsFor(count));
  auto size = static_cast<double>(std::filesystem::file_size(pathsFor(count).runs()));
  auto heap = [] { return static_cast<double>(mallinfo2().uordblks); };
  double before = heap();
  {
    app::RecordIds ids;
    app::RecordDays days;
    RunsChange first{.pieces = {{.count = records.size(), .from = std::nullopt}}};
    ids.apply(first, records, true);
    double idsKept = heap() - before;
    days.apply(first, records, Calendar::named("America/New_York").value());
    double kept = heap() - before;
    std::printf("  ids of %lld records keep %.1f MB, %.3fx runs.json\n",
                static_cast<long long>(count), idsKept / 1e6, idsKept / size);
    std::printf("  ids and days of %lld records keep %.1f MB, %.3fx runs.json\n",
                static_cast<long long>(count), kept / 1e6, kept / size);
  }
  before = heap();
  auto watch = RunWatch::look(std::nullopt, std::nullopt, false, records).first;
  double ended = heap() - before;
  std::printf("  RunWatch::ended of the same records: %.1f MB, %.3fx runs.json\n", ended / 1e6,
              ended / size);
}

BENCHMARK(BM_RunsFloor)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FollowAppend)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FollowPruneOnePercent)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunsIndexDays)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunsIndexDaysShuffled)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);

// The console table and the wall-clock ratios, then the same ratios in CPU time, which a
// loaded machine disturbs less, and how each benchmark grows from the small file to the big.
// CPU times are the least of all repetitions: on a busy machine, run with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.
class Reporter : public RatioReporter {
 public:
  void compareBoth(const std::string& subject, const std::string& floor, const std::string& label) {
    compare(subject, floor, label);
    pairs_.emplace_back(subject, floor, label);
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        auto [kept, added] = cpu_.emplace(run.benchmark_name(), run.GetAdjustedCPUTime());
        if (!added) kept->second = std::min(kept->second, run.GetAdjustedCPUTime());
      }
    }
    RatioReporter::ReportRuns(runs);
  }

  void printCpuRatios() const {
    std::printf("\nRatios in CPU time:\n");
    for (const auto& [subject, floor, label] : pairs_) {
      if (cpu_.contains(subject) && cpu_.contains(floor) && cpu_.at(floor) > 0) {
        std::printf("  %-60s %6.2fx\n", label.c_str(), cpu_.at(subject) / cpu_.at(floor));
      }
    }
    std::printf("\nGrowth in CPU time from %lld to %lld records (10.0 is linear):\n",
                static_cast<long long>(kSizes[0]), static_cast<long long>(kSizes[1]));
    for (const char* name : {"BM_RunsFloor", "BM_RunsIndexDays", "BM_RunsIndexDaysShuffled",
                             "BM_FollowAppend", "BM_FollowPruneOnePercent"}) {
      std::string small = std::string(name) + "/" + std::to_string(kSizes[0]);
      std::string big = std::string(name) + "/" + std::to_string(kSizes[1]);
      if (cpu_.contains(small) && cpu_.contains(big) && cpu_.at(small) > 0) {
        std::printf("  %-60s %6.2fx\n", name, cpu_.at(big) / cpu_.at(small));
      }
    }
  }

 private:
  std::vector<std::tuple<std::string, std::string, std::string>> pairs_;
  std::map<std::string, double> cpu_;
};

}  // namespace
}  // namespace vesk::bench

int main(int argc, char** argv) {
  using namespace vesk::bench;
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  for (std::int64_t size : kSizes) {
    std::string n = std::to_string(size);
    reporter.compareBoth("BM_RunsIndexDays/" + n, "BM_RunsFloor/" + n,
                         "RunsIndex::days, " + n + " records / VeskFiles::runs");
    reporter.compareBoth("BM_RunsIndexDaysShuffled/" + n, "BM_RunsFloor/" + n,
                         "RunsIndex::days, " + n + " shuffled records / VeskFiles::runs");
    reporter.compareBoth("BM_FollowAppend/" + n, "BM_RunsFloor/" + n,
                         "append + undo followed, " + n + " records / VeskFiles::runs");
    reporter.compareBoth("BM_FollowPruneOnePercent/" + n, "BM_RunsFloor/" + n,
                         "prune 1% + undo followed, " + n + " records / VeskFiles::runs");
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  reporter.printCpuRatios();
  std::printf("\nMemory:\n");
  for (std::int64_t size : kSizes) printKeptBytes(size);
  std::filesystem::remove_all(dataRoot());
  benchmark::Shutdown();
}
