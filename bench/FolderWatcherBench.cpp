// How soon onChange follows a rename() in the watched directory, against the floor of the
// same loop woken by a libuv async handle. Both are triggered from another thread while the
// loop thread sleeps in its poll, and both report the median latency.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <uv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VeskKit/FolderWatcher.hpp"
#include "VeskKit/internal/Platform.hpp"
#include "bench/Ratios.hpp"

namespace vesk::bench {
namespace {

using Clock = std::chrono::steady_clock;

std::map<std::string, double>& medians() {
  static std::map<std::string, double> table;
  return table;
}

// A loop running on its own thread; `signal()` is what its callbacks call on arrival.
class LoopThread {
 public:
  LoopThread() {
    uv_loop_init(&loop_);
    uv_async_init(&loop_, &wake_,
                  [](uv_async_t* handle) { static_cast<LoopThread*>(handle->data)->signal(); });
    wake_.data = this;
    uv_async_init(&loop_, &quit_, [](uv_async_t* handle) {
      auto* self = static_cast<LoopThread*>(handle->data);
      if (self->beforeQuit_) self->beforeQuit_();
      uv_close(reinterpret_cast<uv_handle_t*>(&self->wake_), nullptr);
      uv_close(reinterpret_cast<uv_handle_t*>(&self->quit_), nullptr);
    });
    quit_.data = this;
  }
  ~LoopThread() {
    finish();
    uv_loop_close(&loop_);
  }

  // Runs the `beforeQuit` given to `start` on the loop thread, closes the handles, and
  // waits for the loop to end.
  void finish() {
    if (!thread_.joinable()) return;
    uv_async_send(&quit_);
    thread_.join();
  }

  uv_loop_t* loop() { return &loop_; }
  // Runs `atStart` on the loop thread, then the loop; returns once `atStart` is done.
  void start(std::function<void()> atStart, std::function<void()> beforeQuit) {
    beforeQuit_ = std::move(beforeQuit);
    std::uint64_t before = arrivals_.load();
    thread_ = std::thread([this, atStart = std::move(atStart)] {
      if (atStart) atStart();
      signal();
      uv_run(&loop_, UV_RUN_DEFAULT);
    });
    arrivals_.wait(before);
  }

  void signal() {
    arrivedAt_.store(Clock::now().time_since_epoch().count());
    arrivals_.fetch_add(1);
    arrivals_.notify_one();
  }

  // Runs `trigger` and returns how long until the next arrival.
  std::chrono::nanoseconds timed(const std::function<void()>& trigger) {
    std::uint64_t before = arrivals_.load();
    Clock::time_point start = Clock::now();
    trigger();
    arrivals_.wait(before);
    return Clock::duration(arrivedAt_.load()) - start.time_since_epoch();
  }

  void wakeByAsync() { uv_async_send(&wake_); }

 private:
  uv_loop_t loop_{};
  uv_async_t wake_{};
  uv_async_t quit_{};
  std::function<void()> beforeQuit_;
  std::thread thread_;
  std::atomic<std::uint64_t> arrivals_{0};
  std::atomic<Clock::rep> arrivedAt_{0};
};

void recordMedian(benchmark::State& state, const std::string& key, std::vector<double>& latencies) {
  if (latencies.empty()) return;
  std::nth_element(latencies.begin(), latencies.begin() + std::ptrdiff_t(latencies.size() / 2),
                   latencies.end());
  double median = latencies[latencies.size() / 2];
  state.counters["median_us"] = median * 1e6;
  medians()[key] = median;
}

void BM_AsyncWakeUp(benchmark::State& state) {
  LoopThread loop;
  loop.start(nullptr, nullptr);
  std::vector<double> latencies;
  for (auto _ : state) {
    double seconds = std::chrono::duration<double>(loop.timed([&] { loop.wakeByAsync(); })).count();
    state.SetIterationTime(seconds);
    latencies.push_back(seconds);
  }
  recordMedian(state, "async", latencies);
}

void BM_RenameToOnChange(benchmark::State& state) {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("vesk-bench-watch-" + std::to_string(::getpid()));
  std::filesystem::path watched = root / "watched";
  std::filesystem::path outside = root / "outside";
  std::filesystem::create_directories(watched);
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "state.json") << "{}";

  std::vector<double> latencies;
  {
    LoopThread loop;
    // Watching and destroyed on the loop thread, as the watcher requires.
    auto watcher = std::make_unique<FolderWatcher>([&loop] { loop.signal(); }, loop.loop());
    loop.start([&] { watcher->watch(watched); }, [&] { watcher.reset(); });
    // Moving the file in and out alternately gives one event per rename.
    bool inside = false;
    for (auto _ : state) {
      std::filesystem::path from = (inside ? watched : outside) / "state.json";
      std::filesystem::path to = (inside ? outside : watched) / "state.json";
      double seconds = std::chrono::duration<double>(loop.timed([&] {
                         std::filesystem::rename(from, to);
                       })).count();
      inside = !inside;
      state.SetIterationTime(seconds);
      latencies.push_back(seconds);
    }
    loop.finish();
  }
  recordMedian(state, "rename", latencies);
  std::filesystem::remove_all(root);
}

BENCHMARK(BM_AsyncWakeUp)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenameToOnChange)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vesk::bench

int main(int argc, char** argv) {
  using namespace vesk::bench;
  benchmark::Initialize(&argc, argv);
  std::printf("Platform backend: %s\n", std::string(vesk::platform::backendName()).c_str());
  RatioReporter reporter;
  reporter.compare("BM_RenameToOnChange/manual_time", "BM_AsyncWakeUp/manual_time",
                   "mean: rename() to onChange / async wake-up of the same loop");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  auto rename = medians().find("rename");
  auto async = medians().find("async");
  if (rename != medians().end() && async != medians().end() && async->second > 0) {
    std::printf("  %-60s %6.2fx\n", "median: rename() to onChange / async wake-up of the same loop",
                rename->second / async->second);
  }
  benchmark::Shutdown();
}
