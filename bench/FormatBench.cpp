// What the cached formatters save: Format::clock with a warm cache against making the same
// ICU formatter for each call. And what canonical-equivalence ordering costs on NFC keys
// against a plain byte sort of the same keys.

#include <benchmark/benchmark.h>
#include <unicode/datefmt.h>
#include <unicode/simpletz.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Format.hpp"
#include "VeskKit/internal/Text.hpp"
#include "bench/Ratios.hpp"

namespace vesk::bench {
namespace {

// 2024-03-02 20:05 UTC, which is 15:05 in New York; both clock benchmarks format this same
// instant.
const Instant kInstant{std::chrono::duration<double>(1709409900)};

void BM_ClockMakingTheFormatter(benchmark::State& state) {
  Calendar calendar = Calendar::named("America/New_York").value();
  // The calendar is looked up before the loop, so the time per call covers the formatter and the
  // formatting, not the zone lookup.
  for (auto _ : state) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale("en_US")));
    // ICU takes the offset in milliseconds: New York is at -18000 s on that date, so -18000000
    // goes in.
    format->setTimeZone(icu::SimpleTimeZone(
        static_cast<int32_t>(calendar.offset(kInstant).count() * 1000), u"offset"));
    icu::UnicodeString text;
    // ICU dates count milliseconds since 1970, hence the factor of 1000 on the seconds.
    format->format(kInstant.time_since_epoch().count() * 1000, text);
    std::string result;
    benchmark::DoNotOptimize(text.toUTF8String(result));
  }
}

void BM_ClockCached(benchmark::State& state) {
  Calendar calendar = Calendar::named("America/New_York").value();
  Locale locale{"en_US"};
  for (auto _ : state) benchmark::DoNotOptimize(Format::clock(kInstant, locale, calendar));
}

std::vector<std::string> keys() {
  std::vector<std::string> made;
  // 7919 shares no factor with 10000, so the numbers are 0 to 9999, each once, in scattered order:
  // 0, 7919, 5838 and so on. Every third key holds a precomposed é, which keeps it NFC but not
  // ASCII.
  for (int i = 0; i < 10000; ++i) {
    made.push_back((i % 3 == 0 ? "caf\u00e9-" : "github.com/org/repo-") +
                   std::to_string(i * 7919 % 10000));
  }
  return made;
}

template <class Less>
void sortKeys(benchmark::State& state, Less less) {
  std::vector<std::string> made = keys();
  std::vector<std::string_view> views;
  for (auto _ : state) {
    // Refilled each time, as the sort would otherwise get its own sorted result from the second
    // iteration on. The views point into `made`, which must stay unchanged meanwhile.
    views.assign(made.begin(), made.end());
    std::sort(views.begin(), views.end(), less);
    benchmark::DoNotOptimize(views.data());
  }
}

void BM_SortBytes(benchmark::State& state) { sortKeys(state, std::less<std::string_view>{}); }
void BM_SortCanonical(benchmark::State& state) { sortKeys(state, text::Less{}); }

BENCHMARK(BM_ClockMakingTheFormatter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClockCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortCanonical)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vesk::bench

int main(int argc, char** argv) {
  using namespace vesk::bench;
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  // These names must match the registered ones; without UseManualTime they carry no "/manual_time"
  // suffix.
  reporter.compare("BM_ClockCached", "BM_ClockMakingTheFormatter",
                   "Format::clock, warm cache / making the formatter each call");
  reporter.compare("BM_SortCanonical", "BM_SortBytes",
                   "sort 10,000 NFC keys: text::Less / byte order");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
}
