// Resident memory of both front ends as a person's machine has them: vesk-menu on a
// pseudo-terminal and vesk-tray on a private session bus (with no panel: the tray runs without
// one) follow one data directory at the same time, while this program is the control tool. It
// writes runs.json whole beside the data directory and renames it into place: one record
// appended (going), its outcome added, the oldest 1% pruned, again each round. After each
// change it waits until each front end has read the new file and rests, and prints each one's
// resident size against the size of runs.json as it is then, and where that memory goes.
//
//   VeskMemory [--rounds <rounds, default 3>] [--records <records, default 100000>]
//
// The records appended ended before the front ends started, so no notice goes out.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/LiveData.hpp"
#include "bench/MenuOnPty.hpp"
#include "bench/ProcessFacts.hpp"
#include "bench/RunsData.hpp"
#include "bench/RunsEdits.hpp"
#include "bench/TrayOnBus.hpp"
#include "tests/DesktopTesting.hpp"

namespace vesk::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRest = std::chrono::milliseconds(30);
constexpr auto kLimit = std::chrono::seconds(120);
constexpr double kTargetAfterAppend = 2.0;

struct Options {
  int rounds = 3;
  long records = 100'000;
};

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (i + 1 >= argc) return {};
    char* end = nullptr;
    long value = std::strtol(argv[++i], &end, 10);
    if (*end != '\0' || value <= 0) return {};
    if (a == "--rounds" && value <= 100) {
      options.rounds = static_cast<int>(value);
    } else if (a == "--records" && value >= 100 && value <= 10'000'000) {
      options.records = value;
    } else {
      return {};
    }
  }
  return options;
}

// Bytes `pid` has read through system calls so far (pread included), from /proc/<pid>/io.
double bytesRead(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string key; io >> key;) {
    double value = 0;
    io >> value;
    if (key == "rchar:") return value;
  }
  return 0;
}

// A front end, and whether it has read the file since the last change and rests again.
class Follower {
 public:
  Follower(const char* name, pid_t pid) : name_(name), pid_(pid), rest_(pid, kRest) {}

  [[nodiscard]] const char* name() const { return name_; }
  [[nodiscard]] pid_t pid() const { return pid_; }

  // Just before a change whose file is `size` bytes (0: only a rest is awaited).
  void changing(double size) {
    readBefore_ = bytesRead(pid_);
    toRead_ = size / 2;  // every route reads at least the file's first or last half
    rest_ = RestWatch(pid_, kRest);
  }
  // Whether it has read the new file (at least half of its bytes) and rests since.
  bool done() {
    if (bytesRead(pid_) - readBefore_ < toRead_) return false;
    return rest_.resting();
  }

 private:
  const char* name_;
  pid_t pid_;
  RestWatch rest_;
  double readBefore_ = 0;
  double toRead_ = 0;
};

struct Figures {
  std::string step;
  std::vector<Resident> resident;  // one per front end
  double fileKb = 0;
};

void printFigures(const Figures& figures, const std::vector<Follower>& followers) {
  std::printf("  %-20s", figures.step.c_str());
  for (std::size_t i = 0; i < followers.size(); ++i) {
    const Resident& r = figures.resident[i];
    double kb = figures.fileKb;
    std::printf("  %5.2fx = %5.2f %5.2f %5.2f %5.2f", r.total / kb, r.heap / kb, r.anonymous / kb,
                r.files / kb, (r.other + r.dataFile) / kb);
  }
  std::printf("\n");
  std::fflush(stdout);
}

class Bench {
 public:
  explicit Bench(const Options& options)
      : root_(makeRunsDirectories("memory", {options.records})),
        data_(runsPaths(root_, options.records)),
        elements_(elementsOfRuns(testing::fileText(data_.runs()))),
        rounds_(options.rounds) {
    quiet(data_);
  }
  ~Bench() {
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  int run() {
    Menu menu(data_.home);
    Desktop desktop(data_);
    if (!desktop.ready()) {
      std::fprintf(stderr, "VeskMemory: the private desktop did not start\n");
      return 1;
    }
    std::vector<Follower> followers = {{"vesk-menu", menu.pid()}, {"vesk-tray", desktop.trayPid()}};
    auto pump = [&] {
      menu.frames(std::chrono::milliseconds(0));
      desktop.notices().drain();
      desktop.drainOutput();
    };
    double size = static_cast<double>(std::filesystem::file_size(data_.runs()));
    // What the front ends keep grows with the records, not with their bytes: the ratios are
    // those of records of this size.
    std::printf(
        "Resident memory x runs.json's size as it is after each change, %zu records, %.1f MB "
        "(%.0f bytes a record):\n  %-20s",
        elements_.size(), size / 1e6, size / static_cast<double>(elements_.size()), "");
    for (const Follower& f : followers) {
      std::printf("  %-36s", (std::string(f.name()) + ": total = heap anon libs other").c_str());
    }
    std::printf("\n");
    // Both have read the file once they show it: only their rest is awaited.
    for (Follower& f : followers) f.changing(0);
    if (!await(followers, pump)) return 1;
    report("after open", followers);

    std::vector<double> worstAppend(followers.size(), 0);
    std::filesystem::path temporary = root_ / ".runs.json.tmp";
    for (int round = 1; round <= rounds_; ++round) {
      struct Change {
        const char* name;
        void (*edit)(std::vector<std::string>&, int);
      };
      static constexpr Change kChanges[] = {
          {"append",
           [](std::vector<std::string>& e, int n) { e.push_back(appendedRecord(n, false)); }},
          {"outcome",
           [](std::vector<std::string>& e, int n) { e.back() = appendedRecord(n, true); }},
          {"prune 1%",
           [](std::vector<std::string>& e, int) {
             e.erase(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(e.size() / 100));
           }},
      };
      for (const Change& change : kChanges) {
        change.edit(elements_, round);
        std::string text = arrayOf(elements_);
        writeFile(temporary, text);
        for (Follower& f : followers) f.changing(static_cast<double>(text.size()));
        text = {};
        std::filesystem::rename(temporary, data_.runs());
        if (!await(followers, pump)) return 1;
        Figures figures = report("round " + std::to_string(round) + " " + change.name, followers);
        if (std::string_view(change.name) != "append") continue;
        for (std::size_t i = 0; i < followers.size(); ++i) {
          worstAppend[i] = std::max(worstAppend[i], figures.resident[i].total / figures.fileKb);
        }
      }
    }
    std::printf(
        "  (heap: the main arena; anon: other anonymous mappings, large blocks among\n"
        "   them; libs: the program, its libraries and their data; other: stacks, the rest)\n");
    for (std::size_t i = 0; i < followers.size(); ++i) {
      std::printf("  %s after an append, the most of %d rounds: %.2fx (target <= %.1fx)%s\n",
                  followers[i].name(), rounds_, worstAppend[i], kTargetAfterAppend,
                  worstAppend[i] > kTargetAfterAppend ? " !" : "");
    }
    return 0;
  }

 private:
  // Waits until every follower has read the file and rests; false after kLimit.
  template <class Pump>
  static bool await(std::vector<Follower>& followers, Pump& pump) {
    Clock::time_point limit = Clock::now() + kLimit;
    std::vector<bool> done(followers.size(), false);
    while (Clock::now() < limit) {
      pump();
      bool all = true;
      for (std::size_t i = 0; i < followers.size(); ++i) {
        done[i] = done[i] || followers[i].done();
        all = all && done[i];
      }
      if (all) return true;
      ::usleep(5'000);
    }
    for (std::size_t i = 0; i < followers.size(); ++i) {
      if (!done[i])
        std::fprintf(stderr, "VeskMemory: %s did not read runs.json\n", followers[i].name());
    }
    return false;
  }

  Figures report(std::string step, const std::vector<Follower>& followers) {
    Figures figures;
    figures.step = std::move(step);
    figures.fileKb = static_cast<double>(std::filesystem::file_size(data_.runs())) / 1024.0;
    for (const Follower& f : followers)
      figures.resident.push_back(residentOf(f.pid(), "runs.json"));
    printFigures(figures, followers);
    return figures;
  }

  std::filesystem::path root_;
  VeskPaths data_;
  std::vector<std::string> elements_;
  int rounds_;
};

}  // namespace
}  // namespace vesk::bench

int main(int argc, char** argv) {
  using namespace vesk::bench;
  std::optional<Options> options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: VeskMemory [--rounds <rounds>] [--records <records>]\n");
    return 2;
  }
  try {
    Bench bench(*options);
    return bench.run();
  } catch (const std::exception& e) {  // what was started ends on the way here
    std::fprintf(stderr, "VeskMemory: %s\n", e.what());
    return 1;
  }
}
