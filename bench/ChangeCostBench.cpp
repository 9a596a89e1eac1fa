// What one change of the data directory costs each front end, end to end, against one
// VeskFiles::runs of the same runs.json measured in this run (the floor), on 1,000, 10,000 and
// 100,000 records: one record appended, an outcome added to the last record, a prune of the
// oldest 1%, a new state.json. At 100,000 records it also prints each front end's resident
// memory after the change, against the size of runs.json, and where it goes.
//
// The cost is the front end's CPU time (all its threads, from its process's CPU clock) from
// just before the rename that makes the change until it rests again: on a shared, loaded
// machine wall time mostly counts the wait for a processor, while CPU time is what following
// the data costs, and it is what the floor is measured in too (this thread's CPU time). Wall
// time is printed beside it: from the rename to vesk-menu's last byte of the redraw on a
// pseudo-terminal, and to vesk-tray's last message on a private bus, the last being the one
// after which the tray sent nothing for kTrayQuiet and rested.
//
// The records the benchmark adds ended before the front ends started, so no notice goes out:
// these are the costs of following the data. NoticeLatencyBench and the soak cover notices.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "VeskKit/VeskFiles.hpp"
#include "bench/CpuTime.hpp"
#include "bench/LiveData.hpp"
#include "bench/MenuOnPty.hpp"
#include "bench/ProcessFacts.hpp"
#include "bench/Ratios.hpp"
#include "bench/RunsData.hpp"
#include "bench/RunsEdits.hpp"
#include "bench/TrayOnBus.hpp"
#include "tests/DesktopTesting.hpp"
#include "tests/MenuTesting.hpp"

namespace vesk::bench {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::int64_t kCounts[] = {1'000, 10'000, 100'000};
constexpr std::int64_t kMemoryCount = 100'000;
constexpr auto kRest = milliseconds(30);        // a still CPU clock and sleeping threads
constexpr auto kTrayQuiet = milliseconds(250);  // nothing from the tray on the bus
constexpr auto kLimit = std::chrono::seconds(120);

// Changes measured per front end, and fewer at the larger counts, where each takes long.
int iterationsAt(std::int64_t count) { return count >= 100'000 ? 5 : count >= 10'000 ? 8 : 10; }

enum class Change { append, outcome, prune, state, same };
constexpr Change kChanges[] = {Change::append, Change::outcome, Change::prune, Change::state,
                               Change::same};

// The name in the benchmark's name, and what the printed figures call it.
struct ChangeNames {
  const char* name;
  const char* described;
};
constexpr ChangeNames kChangeNames[] = {{"append", "one record appended"},
                                        {"outcome", "outcome added to the last record"},
                                        {"prune", "oldest 1% pruned"},
                                        {"state", "state.json changed"},
                                        {"same", "runs.json rewritten, same bytes"}};

const char* nameOf(Change change) { return kChangeNames[static_cast<int>(change)].name; }
const char* described(Change change) { return kChangeNames[static_cast<int>(change)].described; }

const std::filesystem::path& dataRoot() {
  static const std::filesystem::path root =
      makeRunsDirectories("change-cost-bench", {kCounts[0], kCounts[1], kCounts[2]});
  return root;
}

// The elements of the generated runs.json of `count` records.
const std::vector<std::string>& elementsOf(std::int64_t count) {
  static std::map<std::int64_t, std::vector<std::string>> cache;
  std::vector<std::string>& elements = cache[count];
  if (elements.empty()) {
    elements = elementsOfRuns(testing::fileText(runsPaths(dataRoot(), count).runs()));
  }
  return elements;
}

// A front end following the data directory, as the benchmark sees it from outside.
class Follower {
 public:
  virtual ~Follower() = default;
  [[nodiscard]] virtual bool ready() const = 0;
  [[nodiscard]] virtual pid_t pid() const = 0;
  // Reads what it sent within `wait`; how many outputs (frames, messages) ended in it.
  virtual int outputs(milliseconds wait) = 0;
  // How long it must stay silent after an output for that output to count as its last.
  [[nodiscard]] virtual Clock::duration quiet() const = 0;
  // Whether it answers `change` with an output.
  [[nodiscard]] virtual bool answers(Change change) const = 0;
};

// vesk-menu on a pseudo-terminal: a change of the data directory redraws the screen when it
// changes what the screen shows. A record appended while its run goes on, and the oldest
// records, are not on it; an outcome of today's is.
class MenuFollower final : public Follower {
 public:
  explicit MenuFollower(const VeskPaths& data) : menu_(data.home) {}
  [[nodiscard]] bool ready() const override { return true; }
  [[nodiscard]] pid_t pid() const override { return menu_.pid(); }
  int outputs(milliseconds wait) override { return menu_.frames(wait); }
  [[nodiscard]] Clock::duration quiet() const override { return kRest; }
  [[nodiscard]] bool answers(Change change) const override {
    return change == Change::outcome || change == Change::state;
  }

 private:
  Menu menu_;
};

// vesk-tray on a private bus: every message it sends is an output. It tells the bus only what
// changed in its menu or icon, and the oldest records are not in its menu.
class TrayFollower final : public Follower {
 public:
  explicit TrayFollower(const VeskPaths& data) : desktop_(data) {
    if (!desktop_.ready() || desktop_.trayName().empty()) return;
    fromTray_ = std::make_unique<BusMonitor>(
        desktop_.address(), std::vector<std::string>{"sender='" + desktop_.trayName() + "'"});
  }
  [[nodiscard]] bool ready() const override { return fromTray_ && fromTray_->watching(); }
  [[nodiscard]] pid_t pid() const override { return desktop_.trayPid(); }
  int outputs(milliseconds wait) override {
    desktop_.notices().drain();
    int came = fromTray_->take(nullptr);
    if (came > 0) return came;
    fromTray_->wait(wait);
    return fromTray_->take(nullptr);
  }
  [[nodiscard]] Clock::duration quiet() const override { return kTrayQuiet; }
  [[nodiscard]] bool answers(Change change) const override {
    return change != Change::prune && change != Change::same;
  }

 private:
  Desktop desktop_;
  std::unique_ptr<BusMonitor> fromTray_;
};

struct Cost {
  double cpuSeconds = 0;
  double wallSeconds = 0;  // to the last output, or to the rest when there was none
  int outputs = 0;
};

// Makes `change` and follows `follower` until its output is over (when `outputWanted`, after
// at least one) and it rests; nothing when that did not happen within kLimit.
std::optional<Cost> follow(Follower& follower, const std::function<void()>& change,
                           bool outputWanted) {
  follower.outputs(milliseconds(0));  // what came before is not the change's
  RestWatch rest(follower.pid(), kRest);
  std::int64_t cpuBefore = processCpuNs(follower.pid());
  Clock::time_point begin = Clock::now();
  change();
  Cost cost;
  Clock::time_point last = begin;
  while (Clock::now() - begin < kLimit) {
    if (int came = follower.outputs(milliseconds(5)); came > 0) {
      cost.outputs += came;
      last = Clock::now();
      continue;
    }
    bool over = (cost.outputs > 0 || !outputWanted) && Clock::now() - last >= follower.quiet();
    if (rest.resting() && over) {
      cost.cpuSeconds = static_cast<double>(rest.cpuNs() - cpuBefore) * 1e-9;
      Clock::time_point end = cost.outputs > 0 ? last : rest.since();
      cost.wallSeconds = std::chrono::duration<double>(end - begin).count();
      return cost;
    }
  }
  return std::nullopt;
}

// One write of the data directory: `contents` renamed over `file`, timed or not.
struct Step {
  std::filesystem::path file;
  std::string contents;
  bool timed = false;
};

// The steps of iteration `round` of `change`. `elements` is runs.json as the last round left it.
std::vector<Step> stepsOf(Change change, int round, std::int64_t count, const VeskPaths& data,
                          std::vector<std::string>& elements) {
  switch (change) {
    case Change::append:
    case Change::outcome: {
      // The record appended going, then its outcome: one of the two is timed.
      elements.push_back(appendedRecord(round, false));
      std::string going = arrayOf(elements);
      elements.back() = appendedRecord(round, true);
      return {Step{data.runs(), std::move(going), change == Change::append},
              Step{data.runs(), arrayOf(elements), change == Change::outcome}};
    }
    case Change::prune: {
      // From the whole file again (untimed), the oldest 1% pruned (timed).
      std::vector<Step> steps;
      const std::vector<std::string>& whole = elementsOf(count);
      if (round > 1) steps.push_back(Step{data.runs(), arrayOf(whole), false});
      steps.push_back(
          Step{data.runs(), arrayOf(std::span(whole).subspan(whole.size() / 100)), true});
      return steps;
    }
    case Change::same:
      return {Step{data.runs(), arrayOf(elements), true}};
    case Change::state: {
      std::string name = "Bench run " + std::to_string(round);
      RunState run = testing::runOf(name, "acme/web#1", "sm_bench_" + std::to_string(round),
                                    nowMs() - 500);
      return {Step{data.state(), testing::liveState({run}).encode(), true}};
    }
  }
  return {};
}

struct Result {
  double cpuSeconds = 0;  // a change's mean
  double wallSeconds = 0;
  double outputs = 0;
};
std::map<std::tuple<std::string, Change, std::int64_t>, Result> results;
std::map<std::pair<std::string, Change>, Resident> memory;  // at kMemoryCount

template <class Followed>
void BM_Change(benchmark::State& state, const char* frontEnd, Change change) {
  std::int64_t count = state.range(0);
  VeskPaths data = runsPaths(dataRoot(), count);
  std::vector<std::string> elements = elementsOf(count);
  writeFile(data.runs(), arrayOf(elements));
  quiet(data);
  std::optional<Followed> started;
  try {
    started.emplace(data);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  Followed& follower = *started;
  // Its first look, and whatever it does on starting, are over before the first change.
  if (!follower.ready() || !follow(follower, [] {}, false)) {
    state.SkipWithError("the front end did not start");
    return;
  }
  // Written beside the data directory, not in it, so that writing it wakes no front end.
  std::filesystem::path temporary = dataRoot() / ".bench.tmp";
  Result total;
  int round = 0;
  for (auto _ : state) {
    for (Step& step : stepsOf(change, ++round, count, data, elements)) {
      writeFile(temporary, step.contents);
      std::optional<Cost> cost = follow(
          follower, [&] { std::filesystem::rename(temporary, step.file); },
          step.timed && follower.answers(change));
      if (!cost) {
        state.SkipWithError("the front end did not come to rest");
        return;
      }
      if (!step.timed) continue;
      state.SetIterationTime(cost->cpuSeconds);
      total.cpuSeconds += cost->cpuSeconds;
      total.wallSeconds += cost->wallSeconds;
      total.outputs += cost->outputs;
    }
  }
  double n = static_cast<double>(round);
  state.counters["wall_ms"] = total.wallSeconds * 1000 / n;
  state.counters["outputs"] = total.outputs / n;
  results[{frontEnd, change, count}] = {total.cpuSeconds / n, total.wallSeconds / n,
                                        total.outputs / n};
  if (count == kMemoryCount) memory[{frontEnd, change}] = residentOf(follower.pid(), "runs.json");
}

void BM_VeskFilesRuns(benchmark::State& state) {
  VeskPaths data = runsPaths(dataRoot(), state.range(0));
  timeCpu(state, [&] {
    std::vector<RunRecord> records = VeskFiles::runs(data);
    benchmark::DoNotOptimize(records.data());
  });
}

// One cold `vesk-menu --once` of the data directory, start to end: the CPU of the child.
void BM_MenuOnce(benchmark::State& state) {
  VeskPaths data = runsPaths(dataRoot(), state.range(0));
  // The environment made before the fork: the child only calls what is safe after one.
  std::string home = "VESK_HOME=" + data.home.string();
  std::vector<char*> environment{home.data()};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).rfind("VESK_HOME=", 0) != 0) environment.push_back(*e);
  }
  environment.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::execle(VESK_MENU, VESK_MENU, "--once", static_cast<char*>(nullptr), environment.data());
      ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    state.SetIterationTime(seconds(usage.ru_utime) + seconds(usage.ru_stime));
  }
}

std::string floorName(std::int64_t count) {
  return "BM_VeskFilesRuns/" + std::to_string(count) + "/min_time:1.000/manual_time";
}

// Registers every benchmark; pairs each with its floor in `reporter`.
void registerAll(RatioReporter& reporter) {
  for (std::int64_t count : kCounts) {
    benchmark::RegisterBenchmark("BM_VeskFilesRuns", BM_VeskFilesRuns)
        ->Arg(count)
        ->MinTime(1.0)  // a few reads even of the largest file
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_MenuOnce", BM_MenuOnce)
        ->Arg(count)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (const char* frontEnd : {"vesk-menu", "vesk-tray"}) {
      for (Change change : kChanges) {
        std::string name = std::string(frontEnd) + "/" + nameOf(change);
        auto function = std::string_view(frontEnd) == "vesk-menu" ? BM_Change<MenuFollower>
                                                                  : BM_Change<TrayFollower>;
        benchmark::RegisterBenchmark(name.c_str(), function, frontEnd, change)
            ->Arg(count)
            ->Iterations(iterationsAt(count))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        reporter.compare(name + "/" + std::to_string(count) + "/iterations:" +
                             std::to_string(iterationsAt(count)) + "/manual_time",
                         floorName(count),
                         std::string(frontEnd) + ", " + std::to_string(count) +
                             " records, " + described(change));
        reporter.compare(name + "/" + std::to_string(count) + "/iterations:" +
                             std::to_string(iterationsAt(count)) + "/manual_time",
                         "BM_MenuOnce/" + std::to_string(count) + "/iterations:3/manual_time",
                         std::string(frontEnd) + ", " + std::to_string(count) + " records, " +
                             described(change) + " / cold vesk-menu --once");
      }
    }
  }
}

void printWallTimes() {
  std::printf("\nPer change, mean: CPU ms of the front end; wall ms to its last output (to its\n"
              "rest when it sent none); outputs (vesk-menu: frames, vesk-tray: bus messages):\n");
  for (const auto& [key, result] : results) {
    const auto& [frontEnd, change, count] = key;
    std::printf("  %-9s %-33s %6lld records %9.2f ms CPU %9.2f ms wall %5.1f outputs\n",
                frontEnd.c_str(), described(change), static_cast<long long>(count),
                result.cpuSeconds * 1000, result.wallSeconds * 1000, result.outputs);
  }
}

void printMemory(double recordsKb) {
  if (memory.empty()) return;
  double fileKb =
      static_cast<double>(std::filesystem::file_size(runsPaths(dataRoot(), kMemoryCount).runs())) /
      1024.0;
  std::printf("\nResident memory after the change, %lld records, x runs.json's size (%.1f MB):\n",
              static_cast<long long>(kMemoryCount), fileKb / 1024);
  std::printf("  %-44s %6s = %6s %6s %6s %6s %6s\n", "", "total", "heap", "anon", "file",
              "libs", "other");
  for (const auto& [key, r] : memory) {
    std::string what = key.first + ", " + described(key.second);
    std::printf("  %-44s %5.2fx = %5.2fx %5.2fx %5.2fx %5.2fx %5.2fx\n", what.c_str(),
                r.total / fileKb, r.heap / fileKb, r.anonymous / fileKb, r.dataFile / fileKb,
                r.files / fileKb, r.other / fileKb);
  }
  std::printf(
      "  (heap: the main allocator arena; anon: other anonymous mappings, large blocks and\n"
      "   other threads' arenas; file: runs.json mapped; libs: the program and its libraries)\n");
  std::printf("  %-44s %5.2fx\n", "the decoded records alone (allocated here)",
              recordsKb / fileKb);
}

// What one VeskFiles::runs of the largest file keeps allocated, in kB.
double decodedRecordsKb() {
  VeskPaths data = runsPaths(dataRoot(), kMemoryCount);
  std::size_t before = ::mallinfo2().uordblks + ::mallinfo2().hblkhd;
  std::vector<RunRecord> records = VeskFiles::runs(data);
  std::size_t after = ::mallinfo2().uordblks + ::mallinfo2().hblkhd;
  benchmark::DoNotOptimize(records.data());
  return static_cast<double>(after - before) / 1024.0;
}

}  // namespace
}  // namespace vesk::bench

int main(int argc, char** argv) {
  using namespace vesk::bench;
  benchmark::Initialize(&argc, argv);
  double recordsKb = decodedRecordsKb();
  RatioReporter reporter;
  registerAll(reporter);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nTargets: appended 0.05x, outcome 0.05x, prune 0.1x, state.json 0.02x; the\n"
              "front end's CPU from the rename until it rests / this thread's CPU for the floor.\n"
              "Appended, outcome and same bytes: 0.05x of one cold vesk-menu --once (its CPU).");
  reporter.printRatios();
  printWallTimes();
  printMemory(recordsKb);
  std::filesystem::remove_all(dataRoot());
  benchmark::Shutdown();
}
