// The tray's menu for a data directory of many records, against the read it follows:
// VeskFiles::runs of the same runs.json is the floor. A change of the files builds the history
// index and the menu; the minute's refresh builds the menu from the history it kept.

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Format.hpp"
#include "VeskKit/Locale.hpp"
#include "VeskKit/RunPlace.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "VeskKit/VeskSnapshot.hpp"
#include "apps/VeskApp/DataRead.hpp"
#include "apps/VeskApp/MenuText.hpp"
#include "apps/VeskApp/RecordDays.hpp"
#include "apps/vesk-tray/MenuModel.hpp"
#include "bench/CpuTime.hpp"
#include "bench/Ratios.hpp"
#include "bench/RunsData.hpp"

namespace vesk::bench {
namespace {

constexpr std::int64_t kCount = 10'000;

const std::filesystem::path& dataRoot() {
  static const std::filesystem::path root = makeRunsDirectories("tray-menu-bench", {kCount});
  return root;
}

// What the tray holds after reading the directory: the records, the snapshot, a warm cache of
// places (the tray keeps it until the menu opens).
struct Held {
  VeskPaths paths = runsPaths(dataRoot(), kCount);
  std::vector<RunRecord> records = VeskFiles::runs(paths);
  app::DataRead read{.directory = true, .records = records};
  Calendar calendar = Calendar::named("Asia/Tokyo").value();
  Locale locale = Locale::named("en_US");
  Instant now = Format::date(kNowMs);
  VeskSnapshot snapshot =
      VeskSnapshot::build(read.state, read.alive, read.records, false, now, calendar);
  std::map<std::filesystem::path, RunPlace> places{};
  app::RecordDays days = [this] {
    app::RecordDays placed;
    placed.follow(read.records, calendar);
    return placed;
  }();

  RunPlace placeOf(const std::filesystem::path& folder) {
    auto [at, added] = places.try_emplace(folder);
    if (added) at->second = RunPlace::fromFolder(folder);
    return at->second;
  }

  tray::MenuItem menu(const tray::MenuText& history) {
    app::MenuFacts facts{.read = read,
                         .snapshot = snapshot,
                         .paths = paths,
                         .calendar = calendar,
                         .now = now,
                         .locale = locale,
                         .home = "/home/dana"};
    return tray::buildMenu(tray::menuFacts(facts, history, tray::SetupLines{}, LoginItem::none()));
  }

  tray::MenuText history() {
    return tray::historyText(
        tray::recentDays(read.state, read.alive, read.records, days, now, calendar, locale), now,
        calendar, [this](const std::filesystem::path& f) { return placeOf(f); });
  }
};

void BM_VeskFilesRuns(benchmark::State& state) {
  VeskPaths paths = runsPaths(dataRoot(), kCount);
  timeCpu(state, [&] {
    std::vector<RunRecord> records = VeskFiles::runs(paths);
    benchmark::DoNotOptimize(records.data());
  });
}

// After a change of the files: the recent history from the records by day, then the menu.
void BM_TrayMenuAfterChange(benchmark::State& state) {
  Held held;
  held.menu(held.history());
  timeCpu(state, [&] {
    tray::MenuItem root = held.menu(held.history());
    benchmark::DoNotOptimize(root.children.data());
  });
}

// The minute's refresh: the menu from the history text kept (no run is going now).
void BM_TrayMenuEachMinute(benchmark::State& state) {
  Held held;
  tray::MenuText history = held.history();
  held.menu(history);
  timeCpu(state, [&] {
    tray::MenuItem root = held.menu(history);
    benchmark::DoNotOptimize(root.children.data());
  });
}

BENCHMARK(BM_VeskFilesRuns)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrayMenuAfterChange)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrayMenuEachMinute)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesk::bench

int main(int argc, char** argv) {
  using namespace vesk::bench;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  std::string floor = "BM_VeskFilesRuns/manual_time";
  reporter.compare("BM_TrayMenuAfterChange/manual_time", floor,
                   "tray menu after a change, 10000 records / VeskFiles::runs");
  reporter.compare("BM_TrayMenuEachMinute/manual_time", floor,
                   "tray menu each minute, 10000 records / VeskFiles::runs");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  std::filesystem::remove_all(dataRoot());
  benchmark::Shutdown();
}
