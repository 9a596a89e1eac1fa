// vesk-menu end to end on a pseudo-terminal, with a data directory of 100,000 records: from
// a change to the last byte of the redraw, against one VeskFiles::runs of the same runs.json.
// Also prints what vesk-menu keeps resident after a refresh, against the size of runs.json.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "VeskKit/ListenerState.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "apps/VeskApp/DataRead.hpp"
#include "bench/Ratios.hpp"
#include "bench/RunsData.hpp"

namespace vesk::bench {
namespace {

constexpr std::int64_t kRecords = 100'000;
// Every frame ends with the keys' line, and that line ends with this.
constexpr std::string_view kFrameEnd = "q quit";

const std::filesystem::path& dataRoot() {
  static const std::filesystem::path root = makeRunsDirectories("menu-bench", {kRecords});
  return root;
}

VeskPaths paths() { return runsPaths(dataRoot(), kRecords); }

// A state whose listener is this process, so that it counts as running, with a run named
// `name` in progress.
std::string stateWith(const std::string& name) {
  auto now = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  ListenerState state{.pid = static_cast<std::int32_t>(::getpid()),
                      .startedAt = now - 1000,
                      .updatedAt = now,
                      .apps = {},
                      .runs = {RunState{.app = "github",
                                        .ref = "acme/web#1",
                                        .sessionId = "abc",
                                        .cwd = "/tmp",
                                        .startedAt = now - 500,
                                        .tool = "claude",
                                        .name = name,
                                        .summons = "sm_bench",
                                        .waiting = std::nullopt,
                                        .url = std::nullopt,
                                        .herdr = std::nullopt}}};
  return state.encode();
}

// Waits until `file` was written long enough ago that its stamp tells all, so that a refresh
// does not read it again just in case.
void settle(const std::filesystem::path& file) {
  for (std::optional<app::FileStamp> stamp;
       (stamp = app::FileStamp::of(file)) && stamp->racyNow();) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// vesk-menu on the data directory, full screen on a pseudo-terminal of 120 by 40.
class Menu {
 public:
  explicit Menu(const std::filesystem::path& home = paths().home) {
    winsize size{.ws_row = 40, .ws_col = 120, .ws_xpixel = 0, .ws_ypixel = 0};
    int terminal = -1;
    pid_ = ::forkpty(&terminal, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      ::setenv("VESK_HOME", home.c_str(), 1);
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LANG", "C.UTF-8", 1);
      ::execl(VESK_MENU, VESK_MENU, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    terminal_ = terminal;
    if (!readUntil("", kFrameEnd)) throw std::runtime_error("vesk-menu drew nothing");
  }
  ~Menu() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(terminal_);
  }
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  void type(std::string_view keys) const {
    if (::write(terminal_, keys.data(), keys.size()) < 0) throw std::runtime_error("write");
  }

  // Reads what vesk-menu writes until `first` and then `last` have come; false after 60 s.
  bool readUntil(std::string_view first, std::string_view last) {
    std::string seen;
    std::size_t from = std::string::npos;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
      if (from == std::string::npos) {
        std::size_t at = seen.find(first);
        if (at != std::string::npos) from = at + first.size();
      }
      if (from != std::string::npos && seen.find(last, from) != std::string::npos) return true;
      pollfd ready{.fd = terminal_, .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, 1000) <= 0) continue;
      char buffer[65536];
      ssize_t got = ::read(terminal_, buffer, sizeof buffer);
      if (got <= 0) return false;
      seen.append(buffer, static_cast<std::size_t>(got));
    }
    return false;
  }

  // Reads whatever is waiting, so that the next measure starts on a quiet terminal.
  void drain() const {
    pollfd ready{.fd = terminal_, .events = POLLIN, .revents = 0};
    char buffer[65536];
    while (::poll(&ready, 1, 20) > 0 && ::read(terminal_, buffer, sizeof buffer) > 0) {
    }
  }

  // A line of /proc/<pid>/status in kB ("VmRSS", "VmHWM").
  [[nodiscard]] double statusKb(std::string_view key) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
        return std::strtod(line.c_str() + key.size() + 1, nullptr);
      }
    }
    return 0;
  }

 private:
  pid_t pid_ = -1;
  int terminal_ = -1;
};

// Set by the menu benchmarks: what vesk-menu kept after a refresh.
double residentKb = 0;
double peakKb = 0;
double historyResidentKb = 0;  // with the history screen open

// Resident memory of this process in kB.
double ownResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::strtod(line.c_str() + 6, nullptr);
  }
  return 0;
}

void BM_VeskFilesRuns(benchmark::State& state) {
  VeskPaths data = paths();
  for (auto _ : state) {
    std::vector<RunRecord> records = VeskFiles::runs(data);
    benchmark::DoNotOptimize(records.data());
  }
}

void BM_StateRenamedToRedraw(benchmark::State& state) {
  VeskPaths data = paths();
  writeFile(data.state(), stateWith("Start"));
  settle(data.runs());
  Menu menu;
  int round = 0;
  for (auto _ : state) {
    std::string name = "Bench run " + std::to_string(++round);
    std::filesystem::path temporary = data.home / ".state.json.tmp";
    writeFile(temporary, stateWith(name));
    menu.drain();
    auto begin = std::chrono::steady_clock::now();
    std::filesystem::rename(temporary, data.state());
    if (!menu.readUntil(name, kFrameEnd)) {
      state.SkipWithError("no redraw");
      break;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  residentKb = menu.statusKb("VmRSS");
  peakKb = menu.statusKb("VmHWM");
}

void BM_HistoryKeyToRedraw(benchmark::State& state) {
  VeskPaths data = paths();
  writeFile(data.state(), stateWith("Start"));
  settle(data.runs());
  Menu menu;
  menu.type("h");
  if (!menu.readUntil("History", kFrameEnd)) state.SkipWithError("no history");
  int round = 0;
  for (auto _ : state) {
    menu.drain();
    auto begin = std::chrono::steady_clock::now();
    // Down, then up now and then, so that the selection stays among the first screens.
    menu.type(++round % 8 == 0 ? "\x1b[A" : "\x1b[B");
    if (!menu.readUntil("\x1b[H", kFrameEnd)) {
      state.SkipWithError("no redraw");
      break;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  historyResidentKb = menu.statusKb("VmRSS");
}

}  // namespace
}  // namespace vesk::bench

BENCHMARK(vesk::bench::BM_VeskFilesRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(vesk::bench::BM_StateRenamedToRedraw)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(vesk::bench::BM_HistoryKeyToRedraw)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  using namespace vesk::bench;
  benchmark::Initialize(&argc, argv);
  // Where vesk-menu's memory goes, beside what it keeps of runs.json: the program itself on a
  // data directory without runs, and the decoded records alone (measured in this process, before
  // anything else took memory here).
  double programKb = 0;
  {
    std::filesystem::create_directories(dataRoot() / "none");
    Menu empty(dataRoot() / "none");
    programKb = empty.statusKb("VmRSS");
  }
  double recordsKb = 0;
  {
    double before = ownResidentKb();
    std::vector<vesk::RunRecord> records = vesk::VeskFiles::runs(paths());
    recordsKb = ownResidentKb() - before;
    benchmark::DoNotOptimize(records.data());
  }
  RatioReporter reporter;
  reporter.compare("vesk::bench::BM_StateRenamedToRedraw/manual_time",
                   "vesk::bench::BM_VeskFilesRuns",
                   "vesk-menu, new state.json to redraw, 100000 records / VeskFiles::runs");
  reporter.compare("vesk::bench::BM_HistoryKeyToRedraw/manual_time",
                   "vesk::bench::BM_VeskFilesRuns",
                   "vesk-menu, history key to redraw, 100000 records / VeskFiles::runs");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  double fileKb = static_cast<double>(std::filesystem::file_size(paths().runs())) / 1024.0;
  auto print = [&](const char* what, double kb) {
    if (kb > 0) std::printf("  %-60s %7.3fx\n", what, kb / fileKb);
  };
  print("vesk-menu resident after a refresh / runs.json size", residentKb);
  print("vesk-menu peak resident / runs.json size", peakKb);
  print("vesk-menu resident with the history open / runs.json size", historyResidentKb);
  print("  the program on a data directory without runs / runs.json size", programKb);
  print("  the decoded records alone / runs.json size", recordsKb);
  std::filesystem::remove_all(dataRoot());
  benchmark::Shutdown();
}
