#include "testing/veskctl/Listener.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "VeskKit/ListenerState.hpp"
#include "VeskKit/RunRecord.hpp"
#include "VeskKit/Step.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "VeskKit/internal/Platform.hpp"
#include "VeskKit/internal/RecordJson.hpp"
#include "testing/veskctl/Settings.hpp"

namespace vesk::standin {
namespace {

using Clock = std::chrono::steady_clock;

// How often a listener that waits looks whether its settings file changed.
constexpr std::chrono::milliseconds kSettingsLook{200};
// How long an app newly paired stays "connecting" before the listener has it "listening", as
// the real listener's first exchange with the app takes a moment.
constexpr std::chrono::milliseconds kConnectAfter{1500};

double nowMilliseconds() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string expandHome(const std::string& path) {
  if (!path.starts_with('~')) return path;
  return platform::homeDirectory() + path.substr(1);
}

std::string newSessionId() {
  static std::mt19937_64 random{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
    id += kHex[random() % 16];
  }
  return id;
}

// Identifies one version of a file, to notice when it is replaced.
struct FileVersion {
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified = 0;  // ns
  bool operator==(const FileVersion&) const = default;

  static FileVersion of(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {};
    return {info.st_ino, info.st_size,
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
  }
};

class Player {
 public:
  Player(const DataDirectory& data, Settings settings)
      : data_(data), settings_(std::move(settings)) {
    state_.pid = static_cast<std::int32_t>(::getpid());
    state_.startedAt = nowMilliseconds();
    settingsVersion_ = FileVersion::of(data_.settings());
  }

  bool start() {
    return changeRecords([](std::vector<RunRecord>&) {}) && writeState();
  }

  bool play(const ScenarioEvent& event) {
    const std::string& a = event.action;
    if (a == "start") return startRun(event);
    if (a == "step") return addStep(event);
    if (a == "wait" || a == "goOn") {
      RunState& run = runs_.at(*event.run);
      run.waiting =
          a == "wait"
              ? std::optional(Waiting{.since = nowMilliseconds(), .what = event.what.value_or("")})
              : std::nullopt;
      return writeState();
    }
    if (a == "finish") return finishRun(event);
    if (a == "pause" || a == "unpause") return data_.setPaused(a == "pause") && writeState();
    if (a == "connection") return changeConnection(event);
    if (a == "record") return addPastRecord(event);
    return true;
  }

  // Picks up settings that a settings command changed while the listener runs, and connects
  // the apps paired meanwhile once they have been connecting for a moment.
  bool followSettings() {
    if (!connectDue()) return false;
    FileVersion version = FileVersion::of(data_.settings());
    if (version == settingsVersion_) return true;
    settingsVersion_ = version;
    if (std::optional<Settings> settings =
            Settings::load(data_.settings(), platform::homeDirectory())) {
      for (const PairedApp& app : settings->apps) {
        if (app.connection != "connecting") continue;
        auto before = std::ranges::find(settings_.apps, app.key(), &PairedApp::key);
        if (before == settings_.apps.end() || before->connection != "connecting") {
          connectAt_[app.key()] = Clock::now() + kConnectAfter;
        }
      }
      settings_ = std::move(*settings);
    }
    return writeState();
  }

 private:
  bool startRun(const ScenarioEvent& event) {
    double startedAt = nowMilliseconds();
    std::string summons = event.summons.value_or(
        "s" + std::to_string(static_cast<long long>(startedAt)) + "-" + std::to_string(++started_));
    RunState run{.app = *event.app,
                 .ref = *event.ref,
                 .sessionId = newSessionId(),
                 .cwd = expandHome(event.cwd.value_or("~")),
                 .startedAt = startedAt,
                 .tool = event.tool,
                 .name = event.name,
                 .summons = summons,
                 .waiting = std::nullopt,
                 .url = event.url,
                 .herdr = std::nullopt};
    RunRecord record{.name = event.name.value_or(run.ref),
                     .summons = summons,
                     .app = run.app,
                     .ref = run.ref,
                     .tool = event.tool.value_or("claude"),
                     .sessionId = run.sessionId,
                     .cwd = run.cwd,
                     .startedAt = startedAt,
                     .finishedAt = std::nullopt,
                     .outcome = std::nullopt,
                     .url = run.url,
                     .herdr = std::nullopt};
    order_.push_back(*event.run);
    runs_[*event.run] = std::move(run);
    return changeRecords([&](std::vector<RunRecord>& records) { records.push_back(record); }) &&
           writeState();
  }

  bool addStep(const ScenarioEvent& event) {
    const RunState& run = runs_.at(*event.run);
    Step step{.at = nowMilliseconds(), .line = *event.line};
    return DataDirectory::appendLine(data_.paths().steps(run.app, *run.summons), step.encode());
  }

  bool finishRun(const ScenarioEvent& event) {
    RunState run = runs_.at(*event.run);
    runs_.erase(*event.run);
    std::erase(order_, *event.run);
    double finishedAt = nowMilliseconds();
    Outcome outcome = event.outcome == "done" ? Outcome::done : Outcome::failed;
    bool recorded = changeRecords([&](std::vector<RunRecord>& records) {
      for (RunRecord& record : records) {
        if (record.summons == run.summons && record.startedAt == run.startedAt) {
          record.finishedAt = finishedAt;
          record.outcome = outcome;
        }
      }
    });
    return recorded && writeState();
  }

  // Has the apps paired a moment ago listening, when they are still connecting.
  bool connectDue() {
    std::set<std::string> due;
    for (auto it = connectAt_.begin(); it != connectAt_.end();) {
      if (it->second > Clock::now()) {
        ++it;
        continue;
      }
      due.insert(it->first);
      it = connectAt_.erase(it);
    }
    if (due.empty()) return true;
    return changeApps([&](PairedApp& app) {
      if (due.contains(app.key()) && app.connection == "connecting") app.connection = "listening";
    });
  }

  bool changeConnection(const ScenarioEvent& event) {
    return changeApps([&](PairedApp& app) {
      if (app.domain != *event.domain) return;
      app.connection = *event.connection;
      app.missing = event.missing;
    });
  }

  // Lets `change` alter each paired app, on the settings file as it is now, and writes both.
  template <typename Change>
  bool changeApps(const Change& change) {
    {
      DataDirectory::Lock lock = data_.lock();
      if (!lock.held()) return false;
      // Starts from the file, so that what a settings command changed since the last look
      // stays. A file that no longer reads as settings is left for the person to see.
      std::optional<Settings> current = Settings::load(data_.settings(), platform::homeDirectory());
      if (current) settings_ = std::move(*current);
      for (PairedApp& app : settings_.apps) change(app);
      if (current && !DataDirectory::replace(data_.settings(), settings_.encode())) return false;
      settingsVersion_ = FileVersion::of(data_.settings());
    }
    return writeState();
  }

  bool addPastRecord(const ScenarioEvent& event) {
    double startedAt = state_.startedAt - *event.startedAgo * 1000;
    RunRecord record{.name = *event.name,
                     .summons = "s" + std::to_string(static_cast<long long>(startedAt)) + "-" +
                                std::to_string(++started_),
                     .app = *event.app,
                     .ref = *event.ref,
                     .tool = event.tool.value_or("claude"),
                     .sessionId = newSessionId(),
                     .cwd = expandHome(event.cwd.value_or("~")),
                     .startedAt = startedAt,
                     .finishedAt = state_.startedAt - *event.finishedAgo * 1000,
                     .outcome = event.outcome == "done" ? Outcome::done : Outcome::failed,
                     .url = event.url,
                     .herdr = std::nullopt};
    return changeRecords([&](std::vector<RunRecord>& records) { records.push_back(record); });
  }

  // Reads runs.json afresh under the data directory's lock, lets `change` alter the records
  // and replaces the file, so that what a prune removed meanwhile stays removed.
  template <typename Change>
  bool changeRecords(const Change& change) {
    DataDirectory::Lock lock = data_.lock();
    if (!lock.held()) return false;
    std::vector<RunRecord> records = VeskFiles::runs(data_.paths());
    change(records);
    return DataDirectory::replace(data_.paths().runs(), json::encode(records));
  }

  bool writeState() {
    state_.updatedAt = nowMilliseconds();
    state_.apps.clear();
    for (const PairedApp& app : settings_.apps) {
      state_.apps[app.key()] = AppState{.agent = app.agent,
                                        .connected = app.connection == "listening",
                                        .unpaired = app.connection == "refused",
                                        .missing = app.missing};
    }
    state_.runs.clear();
    for (const std::string& handle : order_) state_.runs.push_back(runs_.at(handle));
    return DataDirectory::replace(data_.paths().state(), state_.encode());
  }

  const DataDirectory& data_;
  Settings settings_;
  FileVersion settingsVersion_;
  ListenerState state_;
  std::map<std::string, RunState> runs_;                // by the scenario's handle
  std::map<std::string, Clock::time_point> connectAt_;  // app key → when it connects
  std::vector<std::string> order_;                      // handles in start order
  int started_ = 0;
};

// Waits until `due` for SIGTERM or SIGINT, looking at the settings now and then. Returns
// false when a signal came.
bool waitUntil(std::optional<Clock::time_point> due, Player& player) {
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGTERM);
  sigaddset(&stopping, SIGINT);
  for (;;) {
    Clock::duration step = kSettingsLook;
    bool dueNow = false;
    if (due) {
      Clock::duration left = *due - Clock::now();
      dueNow = left <= Clock::duration::zero();
      step = std::clamp(left, Clock::duration::zero(), step);
    }
    // A signal is looked for even when the event is due already, so that a scenario played
    // again and again without a pause can still be stopped.
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(step).count();
    timespec timeout{.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000),
                     .tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000)};
    if (::sigtimedwait(&stopping, nullptr, &timeout) > 0) return false;
    if (dueNow) return true;
    player.followSettings();
  }
}

}  // namespace

int listen(const DataDirectory& data, const ListenOptions& options) {
  std::optional<Settings> settings = Settings::load(data.settings(), platform::homeDirectory());
  if (!settings) {
    std::fprintf(stderr, "veskctl: %s is not a settings file\n", data.settings().c_str());
    return 1;
  }
  Player player(data, std::move(*settings));
  if (!player.start()) {
    std::fprintf(stderr, "veskctl: couldn't write to %s\n", data.paths().home.c_str());
    return 1;
  }
  do {
    Clock::time_point begin = Clock::now();
    for (const ScenarioEvent& event : options.scenario.events) {
      if (options.until && event.at > *options.until) return 0;
      // Capped at a year, far beyond any scenario, so that the clock arithmetic cannot overflow.
      double seconds = std::min(event.at / options.speed, 365.0 * 86'400);
      auto due = begin + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(seconds));
      if (!waitUntil(due, player)) return 0;
      if (!player.play(event)) {
        std::fprintf(stderr, "veskctl: couldn't write to %s\n", data.paths().home.c_str());
        return 1;
      }
    }
    if (options.loop && !waitUntil(Clock::now(), player)) return 0;
  } while (options.loop);
  if (options.exitWhenDone || options.until) return 0;
  waitUntil(std::nullopt, player);
  return 0;
}

}  // namespace vesk::standin
