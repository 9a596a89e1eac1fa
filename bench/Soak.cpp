// A soak of both front ends: the stand-in plays the demo scenario at 40 times its speed, again
// and again, while vesk-menu (on a pseudo-terminal) and vesk-tray (on a private bus, with
// python3-dbusmock's notification server) follow; once with `veskctl prune --days 0` every
// 10 s, so that runs.json stays small, and once without, so that it grows. For each front end
// it prints its CPU per change of the data directory, resident growth per byte of runs.json's
// growth, resident growth after the first minute, and descriptors and threads at the start
// and the end.
//
//   VeskSoak [--minutes <minutes per soak, default 10>] [--only pruning|growing]
//
// A change is an entry of the data directory replaced, made or removed (what the front ends
// are woken by). Resident growth after the first minute is the smallest resident size over the
// last minute less the largest over the second (both windows shorter when the soak is shorter
// than three minutes): growth that stays, not what comes and goes with one change. SIGINT or
// SIGTERM ends a soak early, with the figures so far.

#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeskKit/VeskPaths.hpp"
#include "bench/MenuOnPty.hpp"
#include "bench/ProcessFacts.hpp"
#include "bench/TrayOnBus.hpp"
#include "tests/Spawned.hpp"
#include "tests/TempDir.hpp"

namespace vesk::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr const char* kSpeed = "40";
constexpr Seconds kSampleEvery{1};
constexpr Seconds kPruneEvery{10};
constexpr Seconds kFirstMinute{60};
constexpr double kTargetGrowthKb = 64;  // with pruning, after the first minute

volatile sig_atomic_t stopping = 0;

struct Options {
  double minutes = 10;
  bool pruning = true;
  bool growing = true;
};

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--minutes" && hasValue) {
      char* end = nullptr;
      options.minutes = std::strtod(argv[++i], &end);
      if (*end != '\0' || !std::isfinite(options.minutes) || options.minutes <= 0) return {};
    } else if (a == "--only" && hasValue) {
      std::string_view which = argv[++i];
      if (which != "pruning" && which != "growing") return {};
      options.pruning = which == "pruning";
      options.growing = which == "growing";
    } else {
      return {};
    }
  }
  return options;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

double fileKb(const std::filesystem::path& file) {
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(file, error);
  return error ? 0 : static_cast<double>(size) / 1024.0;
}

// The entries of the data directory replaced, made or removed, by name.
class DirectoryChanges {
 public:
  explicit DirectoryChanges(const std::filesystem::path& directory)
      : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(descriptor_, directory.c_str(), IN_MOVED_TO | IN_CREATE | IN_DELETE);
  }
  ~DirectoryChanges() { ::close(descriptor_); }
  DirectoryChanges(const DirectoryChanges&) = delete;
  DirectoryChanges& operator=(const DirectoryChanges&) = delete;

  [[nodiscard]] int descriptor() const { return descriptor_; }

  // Counts what came; the stand-in's temporary files (".name.XXXXXX") are not changes.
  void take() {
    alignas(inotify_event) char buffer[16384];
    for (ssize_t got; (got = ::read(descriptor_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        std::string_view name = event->len > 0 ? event->name : "";
        at += sizeof(inotify_event) + event->len;
        if (name.empty() || name.starts_with('.')) continue;
        if (name == "runs.json") {
          ++runs;
        } else if (name == "state.json") {
          ++state;
        } else {
          ++other;
        }
      }
    }
  }

  // Counts from now on.
  void restart() {
    take();
    runs = state = other = 0;
  }

  [[nodiscard]] long total() const { return runs + state + other; }

  long runs = 0;
  long state = 0;
  long other = 0;

 private:
  int descriptor_;
};

// One front end over a soak: samples of its resident size, and its figures at both ends.
class Followed {
 public:
  Followed(const char* name, pid_t pid) : name_(name), pid_(pid) {}

  void begin(Clock::time_point start) {
    start_ = start;
    cpuStartNs_ = processCpuNs(pid_);
    descriptorsStart_ = openDescriptors(pid_);
    threadsStart_ = static_cast<int>(statusValue(pid_, "Threads"));
    sample();
  }
  void sample() {
    samples_.push_back({Seconds(Clock::now() - start_).count(), statusValue(pid_, "VmRSS")});
  }
  void end() {
    sample();
    cpuEndNs_ = processCpuNs(pid_);
    descriptorsEnd_ = openDescriptors(pid_);
    threadsEnd_ = static_cast<int>(statusValue(pid_, "Threads"));
  }

  [[nodiscard]] const char* name() const { return name_; }
  [[nodiscard]] double cpuSeconds() const {
    return static_cast<double>(cpuEndNs_ - cpuStartNs_) * 1e-9;
  }
  [[nodiscard]] double firstKb() const { return samples_.front().residentKb; }
  [[nodiscard]] double lastKb() const { return samples_.back().residentKb; }
  [[nodiscard]] double peakKb() const {
    double peak = 0;
    for (const Sample& s : samples_) peak = std::max(peak, s.residentKb);
    return peak;
  }
  // The smallest resident size of the last window less the largest of the window after the
  // first minute; nothing when the soak was too short to have both.
  [[nodiscard]] std::optional<double> growthAfterFirstMinuteKb() const {
    double length = samples_.back().at;
    double window = std::min(kFirstMinute.count(), (length - kFirstMinute.count()) / 2);
    if (window < 5) return std::nullopt;
    double before = 0;
    double after = INFINITY;
    for (const Sample& s : samples_) {
      if (s.at >= kFirstMinute.count() && s.at < kFirstMinute.count() + window)
        before = std::max(before, s.residentKb);
      if (s.at >= length - window) after = std::min(after, s.residentKb);
    }
    return after - before;
  }
  [[nodiscard]] int descriptorsStart() const { return descriptorsStart_; }
  [[nodiscard]] int descriptorsEnd() const { return descriptorsEnd_; }
  [[nodiscard]] int threadsStart() const { return threadsStart_; }
  [[nodiscard]] int threadsEnd() const { return threadsEnd_; }

 private:
  struct Sample {
    double at = 0;  // s since the soak began
    double residentKb = 0;
  };

  const char* name_;
  pid_t pid_;
  Clock::time_point start_{};
  std::int64_t cpuStartNs_ = 0;
  std::int64_t cpuEndNs_ = 0;
  int descriptorsStart_ = 0;
  int descriptorsEnd_ = 0;
  int threadsStart_ = 0;
  int threadsEnd_ = 0;
  std::vector<Sample> samples_{};
};

struct Totals {
  double seconds = 0;
  long frames = 0;   // drawn by vesk-menu
  long notices = 0;  // Notify calls by vesk-tray
  long prunes = 0;
  double fileStartKb = 0;
  double fileEndKb = 0;
};

void printSoak(bool pruning, const Totals& totals, const DirectoryChanges& changes,
               const std::string& loadBefore, const std::vector<Followed>& followed) {
  std::printf("\nSoak %s: %.1f min, the demo scenario at %sx, load average %s -> %s\n",
              pruning ? "with pruning (veskctl prune --days 0 every 10 s)" : "without pruning",
              totals.seconds / 60, kSpeed, loadBefore.c_str(), loadAverage().c_str());
  std::printf("  changes of the data directory %ld (runs.json %ld, state.json %ld, other %ld); "
              "prunes %ld;\n  notices %ld; frames drawn %ld; runs.json %.1f KB -> %.1f KB\n",
              changes.total(), changes.runs, changes.state, changes.other, totals.prunes,
              totals.notices, totals.frames, totals.fileStartKb, totals.fileEndKb);
  auto row = [&](const char* what, auto&& cell) {
    std::printf("  %-42s", what);
    for (const Followed& f : followed) std::printf(" %24s", cell(f).c_str());
    std::printf("\n");
  };
  auto text = [](const char* format, auto... values) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return std::string(buffer);
  };
  row("", [](const Followed& f) { return std::string(f.name()); });
  long count = std::max(changes.total(), 1L);
  row("CPU per change", [&](const Followed& f) {
    return text("%.3f ms", f.cpuSeconds() * 1000 / static_cast<double>(count));
  });
  row("CPU in all", [&](const Followed& f) { return text("%.2f s", f.cpuSeconds()); });
  row("resident start -> end (peak), KB", [&](const Followed& f) {
    return text("%.0f -> %.0f (%.0f)", f.firstKb(), f.lastKb(), f.peakKb());
  });
  double grown = totals.fileEndKb - totals.fileStartKb;
  row("resident growth / runs.json growth", [&](const Followed& f) {
    return grown >= 16 ? text("%.2fx", (f.lastKb() - f.firstKb()) / grown)
                       : std::string("(file did not grow)");
  });
  row(pruning ? "resident growth after minute 1 (<= 64 KB)" : "resident growth after minute 1",
      [&](const Followed& f) {
        std::optional<double> kb = f.growthAfterFirstMinuteKb();
        if (!kb) return std::string("(soak too short)");
        return text("%+.0f KB%s", *kb, pruning && *kb > kTargetGrowthKb ? " !" : "");
      });
  row("descriptors start -> end", [&](const Followed& f) {
    return text("%d -> %d", f.descriptorsStart(), f.descriptorsEnd());
  });
  row("threads start -> end",
      [&](const Followed& f) { return text("%d -> %d", f.threadsStart(), f.threadsEnd()); });
}

// One soak of `minutes`; false when something did not start.
bool soak(double minutes, bool pruning) {
  testing::TempDir folder;
  VeskPaths data{.home = folder.path() / "data"};
  std::filesystem::create_directories(data.home);
  std::vector<std::string> environment = {"HOME=" + (folder.path() / "home").string(),
                                          "VESK_HOME=" + data.home.string(), "PATH=/usr/bin:/bin"};
  DirectoryChanges changes(data.home);
  testing::Spawned listener({VESKCTL, "listen", "--scenario", "demo", "--speed", kSpeed, "--loop"},
                            environment);
  // The front ends start on a data directory the listener has written.
  for (Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
       changes.state == 0 && Clock::now() < limit;) {
    pollfd ready{.fd = changes.descriptor(), .events = POLLIN, .revents = 0};
    ::poll(&ready, 1, 100);
    changes.take();
  }
  if (changes.state == 0) {
    std::fprintf(stderr, "VeskSoak: the stand-in wrote no state.json\n");
    return false;
  }
  Menu menu(data.home);
  Desktop desktop(data);
  if (!desktop.ready()) {
    std::fprintf(stderr, "VeskSoak: the private desktop did not start\n");
    return false;
  }
  std::string loadBefore = loadAverage();
  changes.restart();
  std::vector<Followed> followed = {Followed("vesk-menu", menu.pid()),
                                    Followed("vesk-tray", desktop.trayPid())};
  Clock::time_point start = Clock::now();
  for (Followed& f : followed) f.begin(start);
  Totals totals{.fileStartKb = fileKb(data.runs())};
  Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(Seconds(minutes * 60));
  Clock::time_point nextSample = start + std::chrono::duration_cast<Clock::duration>(kSampleEvery);
  Clock::time_point nextPrune = start + std::chrono::duration_cast<Clock::duration>(kPruneEvery);
  while (stopping == 0 && Clock::now() < end) {
    Clock::time_point due = std::min({end, nextSample, pruning ? nextPrune : end});
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
    pollfd ready[] = {{.fd = menu.terminal(), .events = POLLIN, .revents = 0},
                      {.fd = desktop.notices().descriptor(), .events = POLLIN, .revents = 0},
                      {.fd = changes.descriptor(), .events = POLLIN, .revents = 0}};
    ::poll(ready, 3, static_cast<int>(std::max<long long>(wait, 0)));
    totals.frames += menu.frames(std::chrono::milliseconds(0));
    totals.notices += desktop.notices().take([](sd_bus_message*) {});
    changes.take();
    desktop.drainOutput();
    Clock::time_point now = Clock::now();
    if (now >= nextSample) {
      for (Followed& f : followed) f.sample();
      nextSample += std::chrono::duration_cast<Clock::duration>(kSampleEvery);
    }
    if (pruning && now >= nextPrune) {
      testing::Spawned prune({VESKCTL, "prune", "--days", "0"}, environment);
      if (prune.wait(std::chrono::seconds(30)) == 0) ++totals.prunes;
      nextPrune += std::chrono::duration_cast<Clock::duration>(kPruneEvery);
    }
  }
  changes.take();
  for (Followed& f : followed) f.end();
  totals.seconds = Seconds(Clock::now() - start).count();
  totals.fileEndKb = fileKb(data.runs());
  listener.signal(SIGTERM);
  listener.wait(std::chrono::seconds(10));
  printSoak(pruning, totals, changes, loadBefore, followed);
  return true;
}

}  // namespace
}  // namespace vesk::bench

int main(int argc, char** argv) {
  using namespace vesk::bench;
  std::optional<Options> options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: VeskSoak [--minutes <minutes per soak>] [--only pruning|growing]\n");
    return 2;
  }
  struct sigaction stop {};
  stop.sa_handler = [](int) { stopping = 1; };
  ::sigaction(SIGINT, &stop, nullptr);
  ::sigaction(SIGTERM, &stop, nullptr);
  try {
    bool started = true;
    if (options->pruning) started = soak(options->minutes, true) && started;
    if (options->growing && stopping == 0) started = soak(options->minutes, false) && started;
    return started ? 0 : 1;
  } catch (const std::exception& e) {  // what was started ends on the way here
    std::fprintf(stderr, "VeskSoak: %s\n", e.what());
    return 1;
  }
}
