// How soon a desktop notice goes out, and what the front ends do while nothing happens.
//
// A new state.json that makes a run wait on the person is timed from its rename to the Notify
// call on a private session bus (python3-dbusmock's notification daemon as the server, this
// program as a monitor of the bus), against the same change reaching vesk-menu's screen on a
// pseudo-terminal. Then each program's voluntary context switches over a few idle seconds on a
// quiet data directory: vesk-menu is the floor.

#include <benchmark/benchmark.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "VeskKit/RunState.hpp"
#include "bench/LiveData.hpp"
#include "bench/MenuOnPty.hpp"
#include "bench/Ratios.hpp"
#include "bench/RunsData.hpp"
#include "bench/TrayOnBus.hpp"
#include "tests/MenuTesting.hpp"

namespace vesk::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kRecords = 1000;
constexpr auto kIdle = std::chrono::seconds(3);

const std::filesystem::path& dataRoot() {
  static const std::filesystem::path root = makeRunsDirectories("notice-bench", {kRecords});
  return root;
}

VeskPaths paths() { return runsPaths(dataRoot(), kRecords); }

// A live state with one run, a run of its own for each `round`, waiting on the person.
std::string waitingState(const std::string& name, int round) {
  double now = nowMs();
  RunState run = testing::runOf(name, "acme/web#1", "sm_bench_" + std::to_string(round), now - 500);
  run.waiting = Waiting{.since = now, .what = "Approve the plan"};
  return testing::liveState({run}).encode();
}

// Times, each iteration, a new run waiting on the person: from the rename of the state.json
// that holds it to `reached` seeing its notice's title. `settled` runs before the rename.
void timeNotices(benchmark::State& state, const VeskPaths& data,
                 const std::function<void()>& settled,
                 const std::function<bool(const std::string&)>& reached) {
  int round = 0;
  for (auto _ : state) {
    std::string name = "Bench run " + std::to_string(++round);
    std::filesystem::path temporary = data.home / ".state.json.tmp";
    writeFile(temporary, waitingState(name, round));
    settled();
    auto begin = Clock::now();
    std::filesystem::rename(temporary, data.state());
    if (!reached(name + " is waiting on you")) {
      state.SkipWithError("the notice did not come");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
  }
}

void BM_StateRenamedToNotify(benchmark::State& state) {
  VeskPaths data = paths();
  quiet(data);
  Desktop desktop(data);
  if (!desktop.ready()) state.SkipWithError("the private desktop did not start");
  timeNotices(
      state, data, [&] { desktop.settle(); },
      [&](const std::string& title) {
        return desktop.notices().await([&](sd_bus_message* m) { return isNotify(m, title); },
                                       std::chrono::seconds(20));
      });
}

void BM_StateRenamedToNoticeOnScreen(benchmark::State& state) {
  VeskPaths data = paths();
  quiet(data);
  Menu menu(data.home);
  timeNotices(
      state, data, [&] { menu.drain(); },
      [&](const std::string& title) { return menu.readUntil(title, kFrameEnd); });
}

// Voluntary context switches of every thread of `pid` so far.
std::int64_t voluntarySwitches(pid_t pid) {
  std::int64_t total = 0;
  constexpr std::string_view kKey = "voluntary_ctxt_switches:";
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with(kKey)) total += std::strtoll(line.c_str() + kKey.size(), nullptr, 10);
    }
  }
  return total;
}

// Prints how often `pid` gave up the processor over kIdle, each time a wake-up, beside the
// count since it started (which shows that the counter counts).
void printIdleSwitches(const char* what, pid_t pid) {
  std::int64_t before = voluntarySwitches(pid);
  std::this_thread::sleep_for(kIdle);
  std::int64_t after = voluntarySwitches(pid);
  std::printf("  %-60s %7lld   (%lld since it started)\n", what,
              static_cast<long long>(after - before), static_cast<long long>(after));
}

}  // namespace
}  // namespace vesk::bench

BENCHMARK(vesk::bench::BM_StateRenamedToNotify)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(vesk::bench::BM_StateRenamedToNoticeOnScreen)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  using namespace vesk::bench;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  reporter.compare("vesk::bench::BM_StateRenamedToNotify/manual_time",
                   "vesk::bench::BM_StateRenamedToNoticeOnScreen/manual_time",
                   "new waiting run: Notify on the bus / notice on vesk-menu's screen");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();

  // Both idle on a quiet data directory, well inside their first minute.
  vesk::VeskPaths data = paths();
  quiet(data);
  std::printf("\nVoluntary context switches over %lld s idle, a quiet data directory:\n",
              static_cast<long long>(kIdle.count()));
  {
    Desktop desktop(data);
    if (desktop.ready()) printIdleSwitches("vesk-tray", desktop.trayPid());
  }
  {
    Menu screen(data.home);
    screen.drain();
    printIdleSwitches("vesk-menu (the floor)", screen.pid());
  }
  std::filesystem::remove_all(dataRoot());
  benchmark::Shutdown();
}
