// The stand-in control tool run as a real process against a fresh data directory, read back
// through the library's own readers and decoders.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <uv.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "VeskKit/DoctorInfo.hpp"
#include "VeskKit/FolderWatcher.hpp"
#include "VeskKit/SetupInfo.hpp"
#include "VeskKit/StatusInfo.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "VeskKit/internal/ChildProcess.hpp"
#include "VeskKit/internal/JsonWrite.hpp"
#include "tests/MenuTesting.hpp"
#include "tests/ProcessTesting.hpp"
#include "tests/Samples.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using testing::TempDir;

// The part of a run record that a test can predict; ids and times differ from one run to the next.
struct Named {
  std::string name;
  std::optional<Outcome> outcome;
  bool operator==(const Named&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Named.
void PrintTo(const Named& n, std::ostream* os) {
  *os << n.name << ":" << (n.outcome ? rawValue(*n.outcome) : "none");
}

// A libuv loop with a watcher on the data directory, to await what the stand-in writes there
// without sleeping: the condition is checked after each change, and at least every 100 ms.
class DataWatch {
 public:
  explicit DataWatch(const std::filesystem::path& home) {
    std::filesystem::create_directories(home);
    uv_loop_init(&loop_);
    // The callback does nothing: a change only has to wake the loop, after which until() checks
    // its condition again.
    watcher_.emplace([] {}, &loop_);
    watcher_->watch(home);
  }
  ~DataWatch() {
    // The watcher's descriptor closes when the loop runs after its destruction.
    watcher_.reset();
    uv_run(&loop_, UV_RUN_NOWAIT);
    // Closing fails with UV_EBUSY while a handle is still open, so this also shows that the
    // watcher and each timer were closed.
    EXPECT_EQ(uv_loop_close(&loop_), 0);
  }
  DataWatch(const DataWatch&) = delete;
  DataWatch& operator=(const DataWatch&) = delete;

  // Runs the loop until `done` holds, at most 30 seconds; whether it holds.
  bool until(const std::function<bool()>& done) {
    // A steady clock, so that a change of the system time can't shorten or stretch the wait.
    auto limit = std::chrono::steady_clock::now() + 30s;
    uv_timer_t tick;
    uv_timer_init(&loop_, &tick);
    // The empty timer makes UV_RUN_ONCE return at least every 100 ms. Without it a missed or
    // absent file change would leave the loop blocked, and the 30 second limit would not be looked
    // at.
    uv_timer_start(
        &tick, [](uv_timer_t*) {}, 100, 100);
    while (!done() && std::chrono::steady_clock::now() < limit) uv_run(&loop_, UV_RUN_ONCE);
    uv_close(reinterpret_cast<uv_handle_t*>(&tick), nullptr);
    // Closing a handle ends only when the loop runs again. `tick` lives on this stack frame, so
    // the loop must be done with it before the function returns.
    uv_run(&loop_, UV_RUN_NOWAIT);
    return done();
  }

 private:
  // Declared before the watcher, which holds a pointer to it, so that the loop outlives it.
  uv_loop_t loop_{};
  std::optional<FolderWatcher> watcher_{};
};

class StandIn : public ::testing::Test {
 protected:
  // A subdirectory of the temporary home, so a test can empty the data directory without touching
  // the home itself, and can put a scenario file beside it.
  VeskPaths paths() const { return {.home = home_.path() / "data"}; }

  // Runs the tool to its end and blocks meanwhile, so tests that need a listener in the background
  // call this from std::async. Errors are merged into the output by default, so a test that
  // expects empty output also covers error messages. The deadline ends a listener that would
  // otherwise hang the test: it is told to terminate after 60 seconds.
  process::Exit veskctl(std::vector<std::string> arguments,
                        process::Errors errors = process::Errors::merged) const {
    return process::run(
        {.executable = VESKCTL,
         .arguments = std::move(arguments),
         .environment =
             std::vector<std::string>{"HOME=" + home_.path().string(),
                                      "VESK_HOME=" + paths().home.string(), "PATH=/usr/bin:/bin"},
         .input = process::Input::null,
         .errors = errors,
         .ownSession = false,
         .deadline = process::Deadline{.terminateAfter = 60s, .killAfter = 2s}});
  }

  std::string report(const std::string& name) const {
    // Errors are kept out here, because the text goes straight to a JSON decoder.
    process::Exit exit = veskctl({name}, process::Errors::null);
    EXPECT_EQ(exit.status, 0);
    return exit.output;
  }

  // Keeps the order VeskFiles::runs gives, which the tests compare as well.
  std::vector<Named> records() const {
    std::vector<Named> named;
    for (const RunRecord& record : VeskFiles::runs(paths()))
      named.push_back({record.name, record.outcome});
    return named;
  }

  // A log that doesn't exist reads as an empty string.
  std::string appliedLog() const {
    std::ifstream in(paths().home / "applied.ndjson");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempDir home_;
};

TEST_F(StandIn, QuickScenarioPlaysToItsEnd) {
  EXPECT_EQ(veskctl({"listen", "--scenario", "quick", "--speed", "200", "--exit-when-done"}),
            (process::Exit{.status = 0, .output = ""}));

  std::optional<ListenerState> state = VeskFiles::state(paths());
  ASSERT_TRUE(state.has_value());
  // The state file stays behind after the listener exits, so its pid has to be checked before the
  // state is taken for that of a running listener.
  EXPECT_FALSE(VeskFiles::isAlive(state->pid));
  EXPECT_THAT(
      state->apps,
      ElementsAre(
          Pair("github.com/claude",
               AppState{.agent = "claude", .connected = true, .unpaired = false, .missing = {}}),
          Pair("linear.app/codex",
               AppState{
                   .agent = "codex", .connected = false, .unpaired = false, .missing = "codex"})));
  EXPECT_TRUE(state->runs.empty());
  EXPECT_TRUE(VeskFiles::isPaused(paths()));

  std::vector<RunRecord> runs = VeskFiles::runs(paths());
  EXPECT_EQ(records(), (std::vector<Named>{{"Bump the lint rules", Outcome::done},
                                           {"Fix the login redirect", Outcome::done},
                                           {"Add rate limits", Outcome::failed}}));
  // An assertion, because the lines below index into `runs`.
  ASSERT_EQ(runs.size(), 3u);
  std::vector<std::string> lines;
  // The steps lie in a file of their own, found from the app and summons of the record.
  for (const Step& step : VeskFiles::steps(paths().steps(runs[1].app, runs[1].summons))) {
    lines.push_back(step.line);
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Reading the issue", "Found the redirect in auth/callback.ts",
                                      "Opened a pull request"}));
  EXPECT_EQ(runs[1].cwd, (home_.path() / "code/web").string());
  // Times are in milliseconds. Minus a day plus an hour is minus 23 hours, so the first run must
  // have finished more than 23 hours before the second began. That gap is what lets the prune test
  // drop the first record and keep the others.
  EXPECT_LT(*runs[0].finishedAt, runs[1].startedAt - 86'400'000.0 + 3'600'000.0);
}

// A record that a JavaScript writer left with half a surrogate pair (a name cut inside an emoji)
// stays, with U+FFFD in its place, when the stand-in rewrites runs.json.
TEST_F(StandIn, KeepsARecordWithALoneSurrogateEscapeWhenItRewritesTheRuns) {
  double hourAgo = testing::nowMilliseconds() - 3'600'000;
  RunRecord cut = testing::recordOf("Ship the rocket", "acme/web#40", "s0", hourAgo,
                                    hourAgo + 60'000, Outcome::done);
  // The name is replaced in the encoded text because half a surrogate pair has no valid UTF-8 form
  // that could be put into the record. The raw string keeps the backslash, so the file holds the
  // JSON escape itself.
  home_.write(
      "data/runs.json",
      "[" + testing::replacedOnce(cut.encode(), "Ship the rocket", R"(Ship the \ud83d)") + "]");
  EXPECT_EQ(veskctl({"listen", "--scenario", "quick", "--speed", "200", "--exit-when-done"}),
            (process::Exit{.status = 0, .output = ""}));
  // The old record stays in front and the scenario's three follow it.
  EXPECT_EQ(records(), (std::vector<Named>{{"Ship the \uFFFD", Outcome::done},
                                           {"Bump the lint rules", Outcome::done},
                                           {"Fix the login redirect", Outcome::done},
                                           {"Add rate limits", Outcome::failed}}));
}

// The files at chosen moments of the quick scenario: the runs in progress, each with its
// wait, and each sharing its id with a record that has no outcome yet.
TEST_F(StandIn, UntilStopsAtAMomentOfTheScenario) {
  struct Case {
    std::string until;
    std::vector<std::pair<std::string, std::optional<std::string>>> runs;
  };
  // The moments trace both runs: the first waits for approval at 3, the second joins it at 4, the
  // wait is over at 5, and by 8 only the second is still in progress.
  const Case cases[] = {
      {"0", {{"Fix the login redirect", std::nullopt}}},
      {"3", {{"Fix the login redirect", "Approve the plan"}}},
      {"4", {{"Fix the login redirect", "Approve the plan"}, {"Add rate limits", std::nullopt}}},
      {"5", {{"Fix the login redirect", std::nullopt}, {"Add rate limits", std::nullopt}}},
      {"8", {{"Add rate limits", std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.until);
    // The fixture's directory lasts for the whole test, so each case has to start by clearing what
    // the one before it recorded.
    std::filesystem::remove_all(paths().home);
    ASSERT_EQ(
        veskctl({"listen", "--scenario", "quick", "--speed", "1000", "--until", c.until}).status,
        0);
    std::optional<ListenerState> state = VeskFiles::state(paths());
    ASSERT_TRUE(state.has_value());
    std::vector<std::pair<std::string, std::optional<std::string>>> runs;
    std::vector<RunRecord> recorded = VeskFiles::runs(paths());
    for (const RunState& run : state->runs) {
      runs.emplace_back(run.name.value_or(""),
                        run.waiting ? std::optional(run.waiting->what) : std::nullopt);
      // The state and the records are separate files; the id is what ties a run in progress to its
      // record.
      auto record = std::find_if(recorded.begin(), recorded.end(),
                                 [&](const RunRecord& r) { return r.id() == run.id(); });
      ASSERT_NE(record, recorded.end());
      EXPECT_EQ(record->outcome, std::nullopt);
    }
    EXPECT_EQ(runs, c.runs);
    // The quick scenario sets the pause flag only later, as the test that plays it to its end
    // shows.
    EXPECT_FALSE(VeskFiles::isPaused(paths()));
  }
}

TEST_F(StandIn, ListensUntilSigtermAndFollowsSettingsMeanwhile) {
  // Made before the listener starts, so that the directory is already watched when the first file
  // is written.
  DataWatch watch(paths().home);
  // The future from std::async blocks in its destructor until the call returns. If an assertion
  // ends the test early, it therefore still waits for the child, at the latest until veskctl()'s
  // deadline ends it.
  auto listener = std::async(std::launch::async, [this] {
    return veskctl({"listen", "--scenario", "quick", "--speed", "1000"});
  });
  // Gives an empty list while there is no state file, so it can be polled at any time.
  auto appKeys = [&] {
    std::vector<std::string> keys;
    if (std::optional<ListenerState> state = VeskFiles::state(paths())) {
      for (const auto& [key, app] : state->apps) keys.push_back(key);
    }
    return keys;
  };
  // The third run is the last to finish, so once it has an outcome the scenario has nothing more
  // to play. Without --exit-when-done the listener must still be alive then.
  ASSERT_TRUE(
      watch.until([&] { return records().size() == 3 && records()[2].outcome.has_value(); }));
  std::optional<ListenerState> state = VeskFiles::state(paths());
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(VeskFiles::isAlive(state->pid));
  EXPECT_EQ(appKeys(), (std::vector<std::string>{"github.com/claude", "linear.app/codex"}));

  // A second process changes the settings; the running listener has to notice and drop the app
  // from its state.
  ASSERT_EQ(veskctl({"forget", "linear.app"}).status, 0);
  EXPECT_TRUE(
      watch.until([&] { return appKeys() == std::vector<std::string>{"github.com/claude"}; }));

  ::kill(state->pid, SIGTERM);
  // Waited for with a limit first, as get() alone would block until the deadline in veskctl().
  ASSERT_EQ(listener.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(listener.get(), (process::Exit{.status = 0, .output = ""}));
}

// Each pass of a looped scenario records its runs anew, under ids of their own, and the
// listener still stops on SIGTERM however little time a pass takes.
TEST_F(StandIn, LoopPlaysTheScenarioAgainUntilSigterm) {
  DataWatch watch(paths().home);
  auto listener = std::async(std::launch::async, [this] {
    return veskctl({"listen", "--scenario", "quick", "--speed", "1000", "--loop"});
  });
  // A pass makes 3 records, so 7 means two whole passes and the start of a third.
  ASSERT_TRUE(watch.until([&] { return records().size() >= 7; }));
  std::optional<ListenerState> state = VeskFiles::state(paths());
  ASSERT_TRUE(state.has_value());
  ::kill(state->pid, SIGTERM);
  ASSERT_EQ(listener.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(listener.get(), (process::Exit{.status = 0, .output = ""}));

  std::vector<RunRecord> runs = VeskFiles::runs(paths());
  std::set<std::string> ids;
  for (const RunRecord& record : runs) ids.insert(record.id());
  // A set drops duplicates, so equal sizes mean that no id was used twice.
  EXPECT_EQ(ids.size(), runs.size());
  std::vector<Named> named = records();
  const std::vector<Named> pass = {{"Bump the lint rules", Outcome::done},
                                   {"Fix the login redirect", Outcome::done},
                                   {"Add rate limits", Outcome::failed}};
  // Whole passes, then the start of the one the signal cut short.
  for (std::size_t i = 0; i < named.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(named[i].name, pass[i % pass.size()].name);
    // Outcomes are compared only for records with at least three after them, since the newest may
    // belong to runs the signal interrupted. With 7 records, 0 to 3 are compared in full and 4 to
    // 6 by name only.
    if (i + pass.size() < named.size()) {
      EXPECT_EQ(named[i], pass[i % pass.size()]);
    }
  }
}

// The listener goes on writing runs.json and settings.json after a prune and settings edits
// made while it runs; they stay made. It is stopped (SIGSTOP) while the edits are made, so
// that its next changes, due by then, come after them however slow the machine is.
TEST_F(StandIn, EditsMadeWhileListeningSurviveItsRewrites) {
  // The events at 0 set up two old records and then the pause flag, which serves as the signal
  // that they are written. Those at 1 make the listener rewrite both the runs and the connection
  // after the edits.
  DataWatch watch(paths().home);
  std::filesystem::path scenario = home_.path() / "scenario.json";
  // The pause flag comes after the records, so the listener holds no lock once it is set.
  std::ofstream(scenario) << R"({"events": [
    {"at": 0, "do": "record", "app": "github", "ref": "acme/web#1", "name": "Long ago",
     "outcome": "done", "startedAgo": 4000000, "finishedAgo": 3990000},
    {"at": 0, "do": "record", "app": "github", "ref": "acme/web#2", "name": "Yesterday",
     "outcome": "failed", "startedAgo": 90000, "finishedAgo": 86400},
    {"at": 0, "do": "pause"},
    {"at": 1, "do": "start", "run": "now", "app": "github", "ref": "acme/web#3", "name": "Now"},
    {"at": 1, "do": "connection", "domain": "github.com", "connection": "connecting"},
    {"at": 1, "do": "finish", "run": "now", "outcome": "done"},
    {"at": 1, "do": "connection", "domain": "github.com", "connection": "listening"},
    {"at": 1, "do": "record", "app": "github", "ref": "acme/web#4", "name": "Last",
     "outcome": "done", "startedAgo": 100, "finishedAgo": 50}
  ]})";
  auto listener = std::async(std::launch::async, [&] {
    return veskctl({"listen", "--scenario", scenario.string(), "--exit-when-done"});
  });
  ASSERT_TRUE(watch.until([&] { return VeskFiles::isPaused(paths()); }));
  std::optional<ListenerState> state = VeskFiles::state(paths());
  ASSERT_TRUE(state.has_value());
  ::kill(state->pid, SIGSTOP);
  // Read while the listener is stopped and before the prune, to be checked only after SIGCONT: a
  // failure in between must not leave the process stopped.
  std::vector<Named> before = records();
  // The ages in the scenario are in seconds: 3,990,000 is about 46 days, past the limit of 30,
  // while 86,400 is one day and stays.
  EXPECT_EQ(veskctl({"prune", "--days", "30"}).status, 0);
  EXPECT_EQ(veskctl({"limits", "runs", "1"}).status, 0);
  EXPECT_EQ(veskctl({"forget", "linear.app"}).status, 0);
  ::kill(state->pid, SIGCONT);
  // Otherwise the listener had made its later changes before it stopped, and this test would
  // show nothing.
  EXPECT_EQ(before,
            (std::vector<Named>{{"Long ago", Outcome::done}, {"Yesterday", Outcome::failed}}));

  ASSERT_EQ(listener.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(listener.get(), (process::Exit{.status = 0, .output = ""}));
  // "Long ago" would be back if the listener wrote out the list it held before the prune; "Now"
  // and "Last" would be missing if it had stopped writing.
  EXPECT_EQ(records(),
            (std::vector<Named>{
                {"Yesterday", Outcome::failed}, {"Now", Outcome::done}, {"Last", Outcome::done}}));
  std::expected<StatusInfo, DecodeError> status = StatusInfo::decode(report("status"));
  ASSERT_TRUE(status.has_value()) << status.error().describe();
  // The limit and the forgotten app come from the commands, the connection from the scenario's
  // last change to it, so both writers' changes must be present together.
  EXPECT_EQ(status->settings.maxRuns, 1);
  ASSERT_EQ(status->apps.size(), 1u);
  EXPECT_EQ(status->apps[0].key, "github.com/claude");
  EXPECT_EQ(status->apps[0].connection, "listening");
}

// A listener that rewrites both files every few milliseconds, and settings commands and
// prunes running beside it and each other: every change of each writer is in the end.
TEST_F(StandIn, ConcurrentWritersLoseNoChange) {
  // Each of the 60 rounds adds a recent record that must survive, an old one that gives the prunes
  // something to remove, and a connection change. The rounds are 0.02 apart, which keeps the
  // listener writing while the two editors work.
  DataWatch watch(paths().home);
  constexpr int kEvents = 60;
  std::vector<Named> recent;
  std::string events;
  for (int i = 0; i < kEvents; ++i) {
    std::string at = std::to_string(i * 0.02);
    std::string name = "Recent " + std::to_string(i);
    recent.push_back({name, Outcome::done});
    events += R"({"at": )" + at + R"(, "do": "record", "app": "github", "ref": "acme/web#1", )" +
              R"("name": ")" + name +
              R"(", "outcome": "done", "startedAgo": 120, "finishedAgo": 60},)";
    events +=
        R"({"at": )" + at + R"(, "do": "record", "app": "github", "ref": "acme/web#2", )" +
        R"("name": "Old", "outcome": "done", "startedAgo": 4000000, "finishedAgo": 3990000},)";
    // Even rounds say connecting and odd ones refused. The last round is 59, so the connection
    // must end as refused.
    events += R"({"at": )" + at + R"(, "do": "connection", "domain": "github.com", )" +
              R"("connection": ")" + (i % 2 == 0 ? "connecting" : "refused") + R"("},)";
  }
  // Drops the comma after the last event, which JSON doesn't allow.
  events.pop_back();
  std::filesystem::path scenario = home_.path() / "scenario.json";
  std::ofstream(scenario) << R"({"events": [)" + events + "]}";

  auto listener = std::async(std::launch::async, [&] {
    return veskctl({"listen", "--scenario", scenario.string(), "--exit-when-done"});
  });
  // The editors start only once the listener has written a record, so that their work overlaps
  // with its own.
  ASSERT_TRUE(watch.until([&] { return !records().empty(); }));
  constexpr int kEdits = 8;
  // The prefix keeps the two editors' tool names apart, so a lost change shows up as a missing
  // name.
  auto editor = [&](const std::string& prefix) {
    for (int i = 0; i < kEdits; ++i) {
      EXPECT_EQ(veskctl({"allow", prefix + std::to_string(i)}).status, 0);
      EXPECT_EQ(veskctl({"prune", "--days", "30"}).status, 0);
    }
  };
  auto first = std::async(std::launch::async, editor, "First");
  auto second = std::async(std::launch::async, editor, "Second");
  first.get();
  second.get();
  ASSERT_EQ(listener.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(listener.get().status, 0);

  std::vector<Named> named = records();
  // Whether an old record is still there depends on whether a prune came after it, so any that
  // remain are left out of the comparison.
  std::erase(named, Named{"Old", Outcome::done});
  // Compares the whole list in order, so a recent record that is lost, doubled or moved fails the
  // test.
  EXPECT_EQ(named, recent);
  std::expected<StatusInfo, DecodeError> status = StatusInfo::decode(report("status"));
  ASSERT_TRUE(status.has_value()) << status.error().describe();
  std::vector<std::string> allowed;
  for (int i = 0; i < kEdits; ++i) {
    allowed.push_back("First" + std::to_string(i));
    allowed.push_back("Second" + std::to_string(i));
  }
  // A superset, because the settings already hold an allowed tool before any command is run.
  EXPECT_THAT(status->settings.extraAllowedTools, ::testing::IsSupersetOf(allowed));
  ASSERT_FALSE(status->apps.empty());
  EXPECT_EQ(status->apps[0].connection, "refused");
}

TEST_F(StandIn, ReportsDecodeWithTheLibrarysDecoders) {
  std::expected<StatusInfo, DecodeError> status = StatusInfo::decode(report("status"));
  ASSERT_TRUE(status.has_value()) << status.error().describe();
  EXPECT_FALSE(status->listener.running);
  ASSERT_EQ(status->apps.size(), 2u);
  EXPECT_EQ(status->apps[0].summary(), "listening");
  EXPECT_EQ(status->apps[1].summary(), "codex isn't installed");
  ASSERT_TRUE(status->settings.models.has_value());
  EXPECT_EQ(status->settings.models->at("codex"),
            (SetupInfo::ToolModel{.model = "gpt-5-codex", .effort = "medium"}));
  // The folder is derived from the HOME that veskctl() passes, not from that of the test process.
  EXPECT_EQ(status->settings.roots, std::vector<std::string>{(home_.path() / "code").string()});

  std::expected<DoctorInfo, DecodeError> doctor = DoctorInfo::decode(report("doctor"));
  ASSERT_TRUE(doctor.has_value()) << doctor.error().describe();
  EXPECT_FALSE(doctor->machine.empty());
  EXPECT_EQ(doctor->vesk.back().what, "Listener");

  std::expected<SetupInfo, DecodeError> setup = SetupInfo::decode(report("setup"));
  ASSERT_TRUE(setup.has_value()) << setup.error().describe();
  ASSERT_EQ(setup->models.size(), 3u);
  EXPECT_FALSE(setup->models[0].efforts.empty());
  EXPECT_FALSE(setup->models[1].efforts.empty());
  EXPECT_TRUE(setup->models[2].efforts.empty());
  EXPECT_EQ(setup->listener, SetupInfo::Listener::vesk);
}

// The commands run one after another on the same settings, so their order matters: the expected
// state below is the sum of all of them.
TEST_F(StandIn, SettingsCommandsApplyAndAreLogged) {
  std::string code = (home_.path() / "code").string();
  const std::vector<std::vector<std::string>> commands = {
      {"roots", "add", "/srv/repos"},
      {"roots", "remove", code},
      {"limits", "runs", "1"},
      {"limits", "stop-after", "1440"},
      {"repos", "allow", "acme/docs", "--app", "github.com"},
      {"repos", "remove", "acme/web", "--app", "linear.app"},
      {"mode", "herdr"},
      {"permissions", "plan"},
      {"allow", "WebFetch"},
      {"allow", "Bash(npm test:*)", "--remove"},
      {"trust", "codex", "on"},
      {"model", "codex", "gpt-5", "--effort", "minimal"},
      {"model", "claude", "default"},
      {"pair", "gitlab.com", "abcd-1234", "--tool", "cursor"},
      {"forget", "linear.app"},
      {"prune", "--days", "30"},
  };
  std::string log;
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    EXPECT_EQ(veskctl(command), (process::Exit{.status = 0, .output = ""}));
    // The log gets one line per command, a JSON array of its arguments exactly as they were given.
    log += json::encode(command) + "\n";
  }
  EXPECT_EQ(appliedLog(), log);

  std::expected<StatusInfo, DecodeError> status = StatusInfo::decode(report("status"));
  ASSERT_TRUE(status.has_value()) << status.error().describe();
  // Compares the settings as a whole, so a command that changes a field it shouldn't fails here
  // too. Setting claude to "default" leaves an empty ToolModel, and --remove takes away the npm
  // test entry that was there at the start.
  EXPECT_EQ(status->settings,
            (StatusInfo::Settings{.run = "herdr",
                                  .permissionMode = "plan",
                                  .models =
                                      std::map<std::string, SetupInfo::ToolModel>{
                                          {"claude", {}},
                                          {"codex", {.model = "gpt-5", .effort = "minimal"}},
                                          {"cursor", {}}},
                                  .extraAllowedTools = {"WebFetch"},
                                  .roots = {"/srv/repos"},
                                  .maxRuns = 1,
                                  .runTimeoutMinutes = 1440,
                                  .trustCodexWorktrees = true}));
  // Forgetting linear.app removes its key here as well, not just the app. The newly allowed
  // acme/docs stands between the other two rather than at the end.
  EXPECT_EQ(status->repos, (std::map<std::string, std::vector<std::string>>{
                               {"github.com", {"acme/api", "acme/docs", "acme/web"}}}));
  ASSERT_EQ(status->apps.size(), 2u);
  EXPECT_EQ(status->apps[1].key, "gitlab.com/cursor");
  EXPECT_EQ(status->apps[1].tool, AgentTool::cursor);
}

TEST_F(StandIn, PrintsItsUsageAndVersionOnStandardOutput) {
  for (std::string_view help : {"--help", "-h"}) {
    // Errors are discarded, so the text can only have come through standard output.
    process::Exit exit = veskctl({std::string(help)}, process::Errors::null);
    EXPECT_EQ(exit.status, 0);
    EXPECT_THAT(exit.output, ::testing::StartsWith("usage: veskctl listen"));
  }
  process::Exit version = veskctl({"--version"}, process::Errors::null);
  EXPECT_EQ(version.status, 0);
  // VESK_VERSION has to be a string literal, as it is joined with its neighbours at compile time.
  EXPECT_EQ(version.output, "veskctl " VESK_VERSION " (the stand-in for tests and the demo)\n");
}

TEST_F(StandIn, BadArgumentsChangeNothingAndExitWithTwo) {
  // Several cases are one step away from a valid command: limits runs takes 1 but not 3, and the
  // pairing code abcd-1234 is accepted elsewhere while abc-12345, with its dash one place early,
  // is not.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bogus"},
      {"limits", "runs", "3"},
      {"limits", "stop-after", "0"},
      {"prune", "--days", "-1"},
      {"roots", "add"},
      {"mode", "loud"},
      {"allow", ""},
      {"trust", "codex", "maybe"},
      {"model", "codex", "no-such-model"},
      {"model", "cursor", "auto", "--effort", "high"},
      {"pair", "gitlab.com", "abc-12345"},
      {"pair", "--tool=x", "abcd1234"},
      {"status", "--verbose"},
      {"--help", "listen"},
      {"listen", "--speed", "0"},
      {"listen", "--scenario", "no-such-scenario"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    process::Exit exit = veskctl(arguments);
    EXPECT_EQ(exit.status, 2);
    EXPECT_THAT(exit.output, HasSubstr("veskctl: "));
  }
  // This command is well formed but names an app that isn't there, so it fails with 1 rather than
  // the 2 for bad arguments.
  EXPECT_EQ(veskctl({"forget", "nobody.example"}).status, 1);
  // Looked for only after all the commands, so none of them, the failed forget included, may have
  // created either file.
  EXPECT_FALSE(std::filesystem::exists(paths().home / "applied.ndjson"));
  EXPECT_FALSE(std::filesystem::exists(paths().home / "settings.json"));
}

TEST_F(StandIn, PruneDropsRecordsFinishedLongerAgo) {
  ASSERT_EQ(
      veskctl({"listen", "--scenario", "quick", "--speed", "1000", "--exit-when-done"}).status, 0);
  // The first run of the quick scenario finished about a day before the others began, and is the
  // only one past this limit.
  ASSERT_EQ(veskctl({"prune", "--days", "1"}).status, 0);
  EXPECT_EQ(records(), (std::vector<Named>{{"Fix the login redirect", Outcome::done},
                                           {"Add rate limits", Outcome::failed}}));
  // With 0 days the limit is the present, so every finished record goes, whatever its outcome.
  ASSERT_EQ(veskctl({"prune", "--days", "0"}).status, 0);
  EXPECT_TRUE(records().empty());
}

}  // namespace
}  // namespace vesk
