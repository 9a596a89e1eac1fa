// How the data-file readers compare with the floor every reader pays: reading the same file
// and parsing it with a fresh simdjson DOM parser, building nothing. RunsReader is measured on
// the changes runs.json sees: none, one record appended, an outcome added to the last record,
// the oldest 1% pruned, every record replaced. A file with one lone surrogate escape, as
// JavaScript writers leave a name cut inside a pair, is measured against the same file without
// it.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "VeskKit/RunsReader.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "VeskKit/internal/JsonSpans.hpp"
#include "VeskKit/internal/KeyedDigest.hpp"
#include "bench/Ratios.hpp"
#include "bench/RunsData.hpp"

namespace vesk::bench {
namespace {

// `json` with a lone high surrogate escape at the end of its last record's name: the whole
// document is parsed before the parser meets it.
std::string withLoneEscape(std::string json) {
  std::size_t name = json.rfind(R"("name":")") + 8;
  json.insert(json.find('"', name), R"(\ud83d)");
  return json;
}

// The data directory under `root` whose runs.json has `count` records and one lone escape.
VeskPaths loneEscapePathsFor(const std::filesystem::path& root, std::int64_t count) {
  return VeskPaths{.home = root / ("lone-" + std::to_string(count))};
}

const std::filesystem::path& dataRoot() {
  static const std::filesystem::path root = [] {
    std::filesystem::path dir = makeRunsDirectories("files-bench", {1'000, 10'000, 100'000});
    writeFile(dir / "steps.ndjson", progressLines(100'000));
    for (std::int64_t count : {1'000, 10'000, 100'000}) {
      writeFile(loneEscapePathsFor(dir, count).runs(),
                withLoneEscape(runsJson(static_cast<std::size_t>(count))));
    }
    return dir;
  }();
  return root;
}

VeskPaths pathsFor(std::int64_t count) { return runsPaths(dataRoot(), count); }

// The file of pathsFor(count) with one lone escape.
VeskPaths loneEscapePathsFor(std::int64_t count) { return loneEscapePathsFor(dataRoot(), count); }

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

void BM_VeskFilesRunsLoneEscape(benchmark::State& state) {
  VeskPaths paths = loneEscapePathsFor(state.range(0));
  for (auto _ : state) {
    std::vector<RunRecord> records = VeskFiles::runs(paths);
    benchmark::DoNotOptimize(records.data());
  }
}

// A first read by a new reader, of the file with or without the escape.
void BM_RunsReaderFirst(benchmark::State& state) {
  VeskPaths paths = state.range(1) ? loneEscapePathsFor(state.range(0)) : pathsFor(state.range(0));
  for (auto _ : state) {
    RunsReader reader(paths);
    RunsReader::Update update = reader.read();
    benchmark::DoNotOptimize(update.changed);
  }
}

// A data directory of its own for the reader benchmarks, which replace runs.json.
VeskPaths scratchFor(std::int64_t count) {
  return VeskPaths{.home = dataRoot() / ("scratch-" + std::to_string(count))};
}

// Replaces runs.json the way the control tool does: a new file renamed over the old one.
void replaceRuns(const VeskPaths& paths, const std::string& contents) {
  std::filesystem::path temporary = paths.home / ".runs.json.tmp";
  writeFile(temporary, contents);
  std::filesystem::rename(temporary, paths.runs());
}

void BM_RunsReaderUnchanged(benchmark::State& state) {
  VeskPaths paths = pathsFor(state.range(0));
  // A file changed within the last moments is read and compared each time; this one is older.
  struct stat info {};
  ::stat(paths.runs().c_str(), &info);
  std::this_thread::sleep_until(
      std::chrono::system_clock::time_point(std::chrono::seconds(info.st_ctim.tv_sec + 3)));
  RunsReader reader(paths);
  (void)reader.read();
  for (auto _ : state) {
    RunsReader::Update update = reader.read();
    benchmark::DoNotOptimize(update.changed);
  }
}

// Each iteration has the reader read `before` and then, timed, `after`.
void measureChange(benchmark::State& state, const std::string& before, const std::string& after) {
  VeskPaths paths = scratchFor(state.range(0));
  RunsReader reader(paths);
  for (auto _ : state) {
    state.PauseTiming();
    replaceRuns(paths, before);
    (void)reader.read();
    replaceRuns(paths, after);
    state.ResumeTiming();
    RunsReader::Update update = reader.read();
    benchmark::DoNotOptimize(update.changed);
  }
  std::filesystem::remove_all(paths.home);
}

// One record more than the reader read last.
void BM_RunsReaderAppend(benchmark::State& state) {
  std::string before = runsJson(static_cast<std::size_t>(state.range(0)));
  std::string after = runsJson(static_cast<std::size_t>(state.range(0)) + 1, 8);
  after = before.substr(0, before.size() - 1) + ",\n" + after.substr(after.rfind(",\n{") + 2);
  measureChange(state, before, after);
}

// The last record gains its end and outcome.
void BM_RunsReaderOutcome(benchmark::State& state) {
  std::string after = runsJson(static_cast<std::size_t>(state.range(0)));
  std::size_t from = after.rfind(R"(,"finishedAt":)");
  std::size_t to = after.rfind(R"(,"url":)");
  if (from == std::string::npos || to < from || after.rfind(",\n{") > from) {
    state.SkipWithError("the last record has no outcome");
    return;
  }
  measureChange(state, after.substr(0, from) + after.substr(to), after);
}

// The oldest 1% of the records are pruned.
void BM_RunsReaderPrune(benchmark::State& state) {
  std::string before = runsJson(static_cast<std::size_t>(state.range(0)));
  std::size_t cut = 0;
  for (std::int64_t i = 0; i < state.range(0) / 100; ++i) cut = before.find(",\n", cut) + 2;
  measureChange(state, before, "[" + before.substr(cut));
}

// The oldest record pruned and one appended, as the control tool does at its limit: no old
// element stays at its offset from either end, so the reader splits the whole file.
void BM_RunsReaderPruneAppend(benchmark::State& state) {
  std::string before = runsJson(static_cast<std::size_t>(state.range(0)));
  std::string after = runsJson(static_cast<std::size_t>(state.range(0)) + 1, 8);
  after = "[" + before.substr(before.find(",\n") + 2, before.size() - before.find(",\n") - 3) +
          ",\n" + after.substr(after.rfind(",\n{") + 2);
  measureChange(state, before, after);
}

// Each iteration reads a file whose records all differ from those the reader read last.
void BM_RunsReaderFull(benchmark::State& state) {
  VeskPaths paths = scratchFor(state.range(0));
  const std::string files[] = {runsJson(static_cast<std::size_t>(state.range(0)), 8),
                               runsJson(static_cast<std::size_t>(state.range(0)), 9)};
  RunsReader reader(paths);
  std::size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    replaceRuns(paths, files[next++ % 2]);
    state.ResumeTiming();
    RunsReader::Update update = reader.read();
    benchmark::DoNotOptimize(update.changed);
  }
  std::filesystem::remove_all(paths.home);
}

// The reader's digest over the elements of runs.json, one element at a time as the reader
// digests them: bytes per second, on the build's code path (KeyedDigest::path()).
void BM_KeyedDigest(benchmark::State& state) {
  std::string json = runsJson(static_cast<std::size_t>(state.range(0)));
  std::vector<std::string_view> elements;
  for (std::size_t at = 1; at < json.size();) {
    std::size_t end = json.find(",\n{", at);
    if (end == std::string::npos) end = json.size() - 1;
    elements.push_back(std::string_view(json).substr(at, end - at));
    at = end + 2;
  }
  for (auto _ : state) {
    for (std::string_view element : elements) {
      KeyedDigest digest = KeyedDigest::of(element);
      benchmark::DoNotOptimize(digest);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(json.size()));
  state.SetLabel(std::string(KeyedDigest::path()));
}

// The splitter alone over runs.json, in pieces of the reader's window: what the split route
// costs beyond the patch route, which confirms kept elements by their digests without it.
void BM_JsonSpans(benchmark::State& state) {
  std::string json = runsJson(static_cast<std::size_t>(state.range(0)));
  std::vector<JsonSpans::Span> spans;
  for (auto _ : state) {
    JsonSpans splitter = JsonSpans::array();
    constexpr std::size_t kPiece = std::size_t{2} << 20;
    for (std::size_t at = 0; at < json.size(); at += kPiece) {
      spans.clear();
      splitter.feed(std::string_view(json).substr(at, kPiece), spans);
    }
    benchmark::DoNotOptimize(splitter.complete());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(json.size()));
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

// The three file sizes every runs.json benchmark is measured on.
void atEachSize(benchmark::internal::Benchmark* b) {
  b->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RunsFloor)->Apply(atEachSize);
BENCHMARK(BM_VeskFilesRuns)->Apply(atEachSize);
BENCHMARK(BM_VeskFilesRunsLoneEscape)->Apply(atEachSize);
BENCHMARK(BM_RunsReaderFirst)
    ->ArgsProduct({{1'000, 10'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunsReaderUnchanged)->Apply(atEachSize);
BENCHMARK(BM_RunsReaderAppend)->Apply(atEachSize);
BENCHMARK(BM_RunsReaderOutcome)->Apply(atEachSize);
BENCHMARK(BM_RunsReaderPrune)->Apply(atEachSize);
BENCHMARK(BM_RunsReaderPruneAppend)->Apply(atEachSize);
BENCHMARK(BM_RunsReaderFull)->Apply(atEachSize);
BENCHMARK(BM_KeyedDigest)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonSpans)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepsFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VeskFilesSteps)->Unit(benchmark::kMillisecond);

// A field of /proc/self/status in kilobytes ("VmRSS:", "VmHWM:").
double kilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size()));
  }
  return 0.0;
}

// Peak resident memory of one VeskFiles::runs of the 100,000-record file, over its size.
// Linux resets the high-water mark when "5" is written to /proc/self/clear_refs.
double peakMemoryRatio() {
  VeskPaths paths = pathsFor(100'000);
  double size = static_cast<double>(std::filesystem::file_size(paths.runs()));
  std::ofstream("/proc/self/clear_refs") << "5";
  double before = kilobytes("VmRSS:");
  std::size_t count = VeskFiles::runs(paths).size();
  double peak = kilobytes("VmHWM:");
  benchmark::DoNotOptimize(count);
  return (peak - before) * 1024.0 / size;
}

// Resident memory a RunsReader holds after reading the 100,000-record file, over its size, and
// where it goes; then after two records are appended and after every record changed.
void printReaderMemory() {
  VeskPaths paths = scratchFor(100'000);
  std::string first = runsJson(100'000);
  std::string appended =
      first.substr(0, first.size() - 1) + ",\n" + runsJson(2, 8).substr(1);  // two more records
  std::string other = runsJson(100'000, 9);
  replaceRuns(paths, first);
  double size = static_cast<double>(first.size());
  std::ofstream("/proc/self/clear_refs") << "5";
  double before = kilobytes("VmRSS:");
  struct mallinfo2 heapBefore = ::mallinfo2();
  RunsReader reader(paths);
  std::size_t count = reader.read().records.size();
  double resident = kilobytes("VmRSS:");
  double peak = kilobytes("VmHWM:");
  struct mallinfo2 heapAfter = ::mallinfo2();
  double small = static_cast<double>(heapAfter.uordblks) - static_cast<double>(heapBefore.uordblks);
  double large = static_cast<double>(heapAfter.hblkhd) - static_cast<double>(heapBefore.hblkhd);
  double list = static_cast<double>(reader.records().capacity() * sizeof(RunRecord));
  auto ratio = [&](double kb) { return (kb - before) * 1024.0 / size; };
  std::printf("RunsReader, %zu records, file of %.1f MB (ratios to the file size):\n", count,
              size / 1e6);
  std::printf("  %-60s %6.2fx\n", "resident after the first read", ratio(resident));
  std::printf("  %-60s %6.2fx\n", "peak resident during the first read", ratio(peak));
  std::printf("  %-60s %6.2fx\n", "  record list (capacity x sizeof(RunRecord))", list / size);
  std::printf("  %-60s %6.2fx\n", "  record texts and other small heap blocks", small / size);
  std::printf("  %-60s %6.2fx\n", "  element list with digests (large blocks - list)",
              (large - list) / size);
  replaceRuns(paths, appended);
  count += reader.read().records.size();
  std::printf("  %-60s %6.2fx\n", "resident after two records appended",
              ratio(kilobytes("VmRSS:")));
  replaceRuns(paths, other);
  count += reader.read().records.size();
  std::printf("  %-60s %6.2fx\n", "resident after every record changed",
              ratio(kilobytes("VmRSS:")));
  // The records a read removes live until the next read.
  count += reader.read().records.size();
  std::printf("  %-60s %6.2fx\n", "  and after the next read, which lets the removed ones go",
              ratio(kilobytes("VmRSS:")));
  std::printf("  %-60s %6.2fx\n", "peak resident over the three reads", ratio(kilobytes("VmHWM:")));
  benchmark::DoNotOptimize(count);
  std::filesystem::remove_all(paths.home);
}

}  // namespace
}  // namespace vesk::bench

int main(int argc, char** argv) {
  using namespace vesk::bench;
  benchmark::Initialize(&argc, argv);
  printReaderMemory();
  double memory = peakMemoryRatio();
  RatioReporter reporter;
  for (const char* n : {"1000", "10000", "100000"}) {
    reporter.compare(std::string("BM_VeskFilesRuns/") + n, std::string("BM_RunsFloor/") + n,
                     std::string("VeskFiles::runs, ") + n + " records / read + DOM parse");
  }
  for (const char* n : {"1000", "10000", "100000"}) {
    std::string floor = std::string("BM_RunsFloor/") + n;
    reporter.compare(std::string("BM_RunsReaderUnchanged/") + n, floor,
                     std::string("RunsReader, unchanged, ") + n + " records / read + DOM parse");
    reporter.compare(std::string("BM_RunsReaderAppend/") + n, floor,
                     std::string("RunsReader, one appended, ") + n + " records / read + DOM parse");
    reporter.compare(std::string("BM_RunsReaderOutcome/") + n, floor,
                     std::string("RunsReader, outcome of the last, ") + n +
                         " records / read + DOM parse");
    reporter.compare(std::string("BM_RunsReaderPrune/") + n, floor,
                     std::string("RunsReader, oldest 1% pruned, ") + n +
                         " records / read + DOM parse");
    reporter.compare(std::string("BM_RunsReaderPruneAppend/") + n, floor,
                     std::string("RunsReader, oldest pruned, one appended, ") + n +
                         " records / read + DOM parse");
    reporter.compare(std::string("BM_RunsReaderFull/") + n, floor,
                     std::string("RunsReader, all changed, ") + n + " records / read + DOM parse");
  }
  for (const char* n : {"1000", "10000", "100000"}) {
    reporter.compare(std::string("BM_VeskFilesRunsLoneEscape/") + n,
                     std::string("BM_VeskFilesRuns/") + n,
                     std::string("VeskFiles::runs, ") + n + " records, one lone escape / none");
    reporter.compare(std::string("BM_RunsReaderFirst/") + n + "/1",
                     std::string("BM_RunsReaderFirst/") + n + "/0",
                     std::string("RunsReader, first read, ") + n + ", one lone escape / none");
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
