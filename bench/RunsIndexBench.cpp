// How building the run history compares with reading the runs it is built from: the floor is
// VeskFiles::runs of the same runs.json, measured in the same run. Grouping must not ask the
// zone rules once per record, and the whole must stay n log n.

#include <benchmark/benchmark.h>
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
#include "VeskKit/VeskFiles.hpp"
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

BENCHMARK(BM_RunsFloor)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);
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
    for (const char* name : {"BM_RunsFloor", "BM_RunsIndexDays", "BM_RunsIndexDaysShuffled"}) {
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
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  reporter.printCpuRatios();
  std::filesystem::remove_all(dataRoot());
  benchmark::Shutdown();
}
