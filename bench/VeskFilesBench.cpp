// How the data-file readers compare with the floor every reader pays: reading the same file
// and parsing it with a fresh simdjson DOM parser, building nothing.

#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "VeskKit/VeskFiles.hpp"
#include "bench/Ratios.hpp"
#include "bench/RunsData.hpp"

namespace vesk::bench {
namespace {

const std::filesystem::path& dataRoot() {
  static const std::filesystem::path root = [] {
    std::filesystem::path dir = makeRunsDirectories("files-bench", {1'000, 10'000, 100'000});
    writeFile(dir / "steps.ndjson", progressLines(100'000));
    return dir;
  }();
  return root;
}

VeskPaths pathsFor(std::int64_t count) { return runsPaths(dataRoot(), count); }

void BM_RunsFloor(benchmark::State& state) {
  std::filesystem::path file = pathsFor(state.range(0)).runs();
  for (auto _ : state) {
    simdjson::padded_string json = simdjson::padded_string::load(file.string()).value();
    simdjson::dom::parser parser;
    simdjson::dom::element root = parser.parse(json).value();
    benchmark::DoNotOptimize(root);
  }
}

void BM_VeskFilesRuns(benchmark::State& state) {
  VeskPaths paths = pathsFor(state.range(0));
  for (auto _ : state) {
    std::vector<RunRecord> records = VeskFiles::runs(paths);
    benchmark::DoNotOptimize(records.data());
  }
}

void BM_StepsFloor(benchmark::State& state) {
  std::filesystem::path file = dataRoot() / "steps.ndjson";
  for (auto _ : state) {
    simdjson::padded_string text = simdjson::padded_string::load(file.string()).value();
    simdjson::dom::parser parser;
    std::string_view rest(text.data(), text.size());
    while (!rest.empty()) {
      std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      simdjson::dom::element root;
      auto error = parser.parse(line.data(), line.size(), false).get(root);
      benchmark::DoNotOptimize(error);
    }
  }
}

void BM_VeskFilesSteps(benchmark::State& state) {
  std::filesystem::path file = dataRoot() / "steps.ndjson";
  for (auto _ : state) {
    std::vector<Step> steps = VeskFiles::steps(file);
    benchmark::DoNotOptimize(steps.data());
  }
}

BENCHMARK(BM_RunsFloor)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VeskFilesRuns)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepsFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VeskFilesSteps)->Unit(benchmark::kMillisecond);

// Peak resident memory of one VeskFiles::runs of the 100,000-record file, over its size.
// Linux resets the high-water mark when "5" is written to /proc/self/clear_refs.
double peakMemoryRatio() {
  auto kilobytes = [](const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size()));
    }
    return 0.0;
  };
  VeskPaths paths = pathsFor(100'000);
  double size = static_cast<double>(std::filesystem::file_size(paths.runs()));
  std::ofstream("/proc/self/clear_refs") << "5";
  double before = kilobytes("VmRSS:");
  std::size_t count = VeskFiles::runs(paths).size();
  double peak = kilobytes("VmHWM:");
  benchmark::DoNotOptimize(count);
  return (peak - before) * 1024.0 / size;
}

}  // namespace
}  // namespace vesk::bench

int main(int argc, char** argv) {
  using namespace vesk::bench;
  benchmark::Initialize(&argc, argv);
  double memory = peakMemoryRatio();
  RatioReporter reporter;
  for (const char* n : {"1000", "10000", "100000"}) {
    reporter.compare(std::string("BM_VeskFilesRuns/") + n, std::string("BM_RunsFloor/") + n,
                     std::string("VeskFiles::runs, ") + n + " records / read + DOM parse");
  }
  reporter.compare("BM_VeskFilesSteps", "BM_StepsFloor",
                   "VeskFiles::steps, 100000 lines / read + DOM parse per line");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  std::printf("  %-60s %6.2fx\n", "peak memory of VeskFiles::runs, 100000 records / file size",
              memory);
  std::filesystem::remove_all(dataRoot());
  benchmark::Shutdown();
}
