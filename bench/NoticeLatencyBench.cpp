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
#include "bench/MenuOnPty.hpp"
#include "bench/Ratios.hpp"
#include "bench/RunsData.hpp"
#include "tests/DesktopTesting.hpp"
#include "tests/MenuTesting.hpp"
#include "tests/Spawned.hpp"
#include "tests/TempDir.hpp"

namespace vesk::bench {
namespace {

using Clock = std::chrono::steady_clock;
using testing::BusClient;
using testing::PrivateBus;
using testing::Spawned;
using testing::TempDir;

constexpr std::int64_t kRecords = 1000;
constexpr auto kIdle = std::chrono::seconds(3);
constexpr const char* kServer = "org.freedesktop.Notifications";

const std::filesystem::path& dataRoot() {
  static const std::filesystem::path root = makeRunsDirectories("notice-bench", {kRecords});
  return root;
}

VeskPaths paths() { return runsPaths(dataRoot(), kRecords); }

double nowMs() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
}

// A live state with one run, a run of its own for each `round`, waiting on the person.
std::string waitingState(const std::string& name, int round) {
  double now = nowMs();
  RunState run = testing::runOf(name, "acme/web#1", "sm_bench_" + std::to_string(round), now - 500);
  run.waiting = Waiting{.since = now, .what = "Approve the plan"};
  return testing::liveState({run}).encode();
}

// A quiet data directory: the listener runs, nothing goes on, and both files are old enough
// that their stamps tell all (so that no front end reads them again just in case).
void quiet(const VeskPaths& data) {
  writeFile(data.state(), testing::liveState().encode());
  settle(data.runs());
  settle(data.state());
}

// A monitor of the bus (BecomeMonitor): it sees each Notify call on its way to the server.
class NotifyWatch {
 public:
  explicit NotifyWatch(const std::string& address) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_monitor(bus_, 1);
    sd_bus_set_bus_client(bus_, 1);
    if (sd_bus_start(bus_) < 0) return;
    sd_bus_message* call = nullptr;
    sd_bus_message_new_method_call(bus_, &call, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus.Monitoring", "BecomeMonitor");
    const char* rules[] = {
        "type='method_call',interface='org.freedesktop.Notifications',"
        "member='Notify'",
        nullptr};
    sd_bus_message_append_strv(call, const_cast<char**>(rules));
    sd_bus_message_append(call, "u", std::uint32_t{0});
    sd_bus_error error = SD_BUS_ERROR_NULL;
    watching_ = sd_bus_call(bus_, call, 10'000'000, &error, nullptr) >= 0;
    sd_bus_error_free(&error);
    sd_bus_message_unref(call);
  }
  ~NotifyWatch() { sd_bus_flush_close_unref(bus_); }
  NotifyWatch(const NotifyWatch&) = delete;
  NotifyWatch& operator=(const NotifyWatch&) = delete;

  [[nodiscard]] bool watching() const { return watching_; }

  // Drops what came so far.
  void drain() {
    for (sd_bus_message* m = nullptr; sd_bus_process(bus_, &m) > 0; m = nullptr) {
      sd_bus_message_unref(m);
    }
  }

  // Waits up to `limit` for a Notify with `summary`; whether it came.
  bool await(std::string_view summary, std::chrono::milliseconds limit) {
    Clock::time_point end = Clock::now() + limit;
    while (Clock::now() < end) {
      sd_bus_message* m = nullptr;
      int r = sd_bus_process(bus_, &m);
      if (r < 0) return false;
      if (m != nullptr) {
        bool found = isNotify(m, summary);
        sd_bus_message_unref(m);
        if (found) return true;
        continue;
      }
      if (r > 0) continue;
      auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now());
      if (left.count() > 0) sd_bus_wait(bus_, static_cast<std::uint64_t>(left.count()));
    }
    return false;
  }

 private:
  static bool isNotify(sd_bus_message* m, std::string_view summary) {
    if (sd_bus_message_is_method_call(m, kServer, "Notify") <= 0) return false;
    const char* app = nullptr;
    std::uint32_t replaces = 0;
    const char* icon = nullptr;
    const char* title = nullptr;
    return sd_bus_message_read(m, "suss", &app, &replaces, &icon, &title) >= 0 &&
           title != nullptr && title == summary;
  }

  sd_bus* bus_ = nullptr;
  bool watching_ = false;
};

// A private session bus with python3-dbusmock's notification daemon and a monitor on it, and
// vesk-tray on `data`, once its loop answers. Everything it started ends with it.
class Desktop {
 public:
  explicit Desktop(const VeskPaths& data) {
    if (bus_.address().empty()) return;
    client_ = std::make_unique<BusClient>(bus_.address());
    if (client_->raw() == nullptr) return;
    server_ = testing::notificationServer(bus_, folder_.path() / "notices.log", "body");
    if (!client_->until([&] { return client_->hasOwner(kServer); })) return;
    watch_ = std::make_unique<NotifyWatch>(bus_.address());
    if (!watch_->watching()) return;
    tray_ = std::make_unique<Spawned>(
        std::vector<std::string>{VESK_TRAY},
        std::vector<std::string>{"HOME=" + (folder_.path() / "home").string(),
                                 "VESK_HOME=" + data.home.string(),
                                 "XDG_CONFIG_HOME=" + (folder_.path() / "config").string(),
                                 "DBUS_SESSION_BUS_ADDRESS=" + bus_.address(), "PATH=/usr/bin:/bin",
                                 "TZ=UTC", "LANG=C.UTF-8"});
    std::string prefix = "org.kde.StatusNotifierItem-";
    if (!client_->until([&] { return !client_->names(prefix).empty(); })) return;
    // An answer means the loop runs, so the tray's first look at the data directory is behind
    // it and the next change is one it tells.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ready_ = sd_bus_call_method(client_->raw(), client_->names(prefix).front().c_str(), "/",
                                "org.freedesktop.DBus.Peer", "Ping", &error, nullptr, "") >= 0;
    sd_bus_error_free(&error);
  }

  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] NotifyWatch& watch() const { return *watch_; }

  // Waits until the server handled the calls it was sent, so that unanswered calls do not
  // pile up to the bus's limit while the benchmark outpaces it, and drops what the monitor saw.
  void settle() const {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_call_method(client_->raw(), kServer, "/org/freedesktop/Notifications",
                       "org.freedesktop.DBus.Peer", "Ping", &error, nullptr, "");
    sd_bus_error_free(&error);
    watch_->drain();
  }
  [[nodiscard]] pid_t trayPid() const { return tray_->pid(); }

 private:
  TempDir folder_;
  PrivateBus bus_{folder_};
  std::unique_ptr<BusClient> client_;
  std::unique_ptr<Spawned> server_;
  std::unique_ptr<NotifyWatch> watch_;
  std::unique_ptr<Spawned> tray_;
  bool ready_ = false;
};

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
        return desktop.watch().await(title, std::chrono::seconds(20));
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
