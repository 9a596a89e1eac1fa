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
#include "tests/ProcessTesting.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using testing::TempDir;

struct Named {
  std::string name;
  std::optional<Outcome> outcome;
  bool operator==(const Named&) const = default;
};

void PrintTo(const Named& n, std::ostream* os) {
  *os << n.name << ":" << (n.outcome ? rawValue(*n.outcome) : "none");
}

class StandIn : public ::testing::Test {
 protected:
  VeskPaths paths() const { return {.home = home_.path() / "data"}; }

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
    process::Exit exit = veskctl({name}, process::Errors::null);
    EXPECT_EQ(exit.status, 0);
    return exit.output;
  }

  std::vector<Named> records() const {
    std::vector<Named> named;
    for (const RunRecord& record : VeskFiles::runs(paths()))
      named.push_back({record.name, record.outcome});
    return named;
  }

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
  ASSERT_EQ(runs.size(), 3u);
  std::vector<std::string> lines;
  for (const Step& step : VeskFiles::steps(paths().steps(runs[1].app, runs[1].summons))) {
    lines.push_back(step.line);
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Reading the issue", "Found the redirect in auth/callback.ts",
                                      "Opened a pull request"}));
  EXPECT_EQ(runs[1].cwd, (home_.path() / "code/web").string());
  EXPECT_LT(*runs[0].finishedAt, runs[1].startedAt - 86'400'000.0 + 3'600'000.0);
}

// The files at chosen moments of the quick scenario: the runs in progress, each with its
// wait, and each sharing its id with a record that has no outcome yet.
TEST_F(StandIn, UntilStopsAtAMomentOfTheScenario) {
  struct Case {
    std::string until;
    std::vector<std::pair<std::string, std::optional<std::string>>> runs;
  };
  const Case cases[] = {
      {"0", {{"Fix the login redirect", std::nullopt}}},
      {"3", {{"Fix the login redirect", "Approve the plan"}}},
      {"4", {{"Fix the login redirect", "Approve the plan"}, {"Add rate limits", std::nullopt}}},
      {"5", {{"Fix the login redirect", std::nullopt}, {"Add rate limits", std::nullopt}}},
      {"8", {{"Add rate limits", std::nullopt}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.until);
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
      auto record = std::find_if(recorded.begin(), recorded.end(),
                                 [&](const RunRecord& r) { return r.id() == run.id(); });
      ASSERT_NE(record, recorded.end());
      EXPECT_EQ(record->outcome, std::nullopt);
    }
    EXPECT_EQ(runs, c.runs);
    EXPECT_FALSE(VeskFiles::isPaused(paths()));
  }
}

TEST_F(StandIn, ListensUntilSigtermAndFollowsSettingsMeanwhile) {
  std::filesystem::create_directories(paths().home);
  uv_loop_t loop;
  ASSERT_EQ(uv_loop_init(&loop), 0);
  auto watcher = std::make_unique<FolderWatcher>([] {}, &loop);
  watcher->watch(paths().home);
  // Runs the loop until `done` holds, at most 30 seconds.
  auto await = [&](const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + 30s;
    uv_timer_t tick;
    uv_timer_init(&loop, &tick);
    uv_timer_start(
        &tick, [](uv_timer_t*) {}, 100, 100);  // bounds each wait on the loop
    while (!done() && std::chrono::steady_clock::now() < limit) uv_run(&loop, UV_RUN_ONCE);
    uv_close(reinterpret_cast<uv_handle_t*>(&tick), nullptr);
    uv_run(&loop, UV_RUN_NOWAIT);
    return done();
  };

  auto listener = std::async(std::launch::async, [this] {
    return veskctl({"listen", "--scenario", "quick", "--speed", "1000"});
  });
  auto appKeys = [&] {
    std::vector<std::string> keys;
    if (std::optional<ListenerState> state = VeskFiles::state(paths())) {
      for (const auto& [key, app] : state->apps) keys.push_back(key);
    }
    return keys;
  };
  ASSERT_TRUE(await([&] { return records().size() == 3 && records()[2].outcome.has_value(); }));
  std::optional<ListenerState> state = VeskFiles::state(paths());
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(VeskFiles::isAlive(state->pid));
  EXPECT_EQ(appKeys(), (std::vector<std::string>{"github.com/claude", "linear.app/codex"}));

  ASSERT_EQ(veskctl({"forget", "linear.app"}).status, 0);
  EXPECT_TRUE(await([&] { return appKeys() == std::vector<std::string>{"github.com/claude"}; }));

  ::kill(state->pid, SIGTERM);
  ASSERT_EQ(listener.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(listener.get(), (process::Exit{.status = 0, .output = ""}));
  // The watcher's descriptor closes when the loop runs after its destruction.
  watcher.reset();
  uv_run(&loop, UV_RUN_NOWAIT);
  EXPECT_EQ(uv_loop_close(&loop), 0);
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
    log += json::encode(command) + "\n";
  }
  EXPECT_EQ(appliedLog(), log);

  std::expected<StatusInfo, DecodeError> status = StatusInfo::decode(report("status"));
  ASSERT_TRUE(status.has_value()) << status.error().describe();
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
  EXPECT_EQ(status->repos, (std::map<std::string, std::vector<std::string>>{
                               {"github.com", {"acme/api", "acme/docs", "acme/web"}}}));
  ASSERT_EQ(status->apps.size(), 2u);
  EXPECT_EQ(status->apps[1].key, "gitlab.com/cursor");
  EXPECT_EQ(status->apps[1].tool, AgentTool::cursor);
}

TEST_F(StandIn, BadArgumentsChangeNothingAndExitWithTwo) {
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
      {"listen", "--speed", "0"},
      {"listen", "--scenario", "no-such-scenario"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    process::Exit exit = veskctl(arguments);
    EXPECT_EQ(exit.status, 2);
    EXPECT_THAT(exit.output, HasSubstr("veskctl: "));
  }
  EXPECT_EQ(veskctl({"forget", "nobody.example"}).status, 1);
  EXPECT_FALSE(std::filesystem::exists(paths().home / "applied.ndjson"));
  EXPECT_FALSE(std::filesystem::exists(paths().home / "settings.json"));
}

TEST_F(StandIn, PruneDropsRecordsFinishedLongerAgo) {
  ASSERT_EQ(
      veskctl({"listen", "--scenario", "quick", "--speed", "1000", "--exit-when-done"}).status, 0);
  ASSERT_EQ(veskctl({"prune", "--days", "1"}).status, 0);
  EXPECT_EQ(records(), (std::vector<Named>{{"Fix the login redirect", Outcome::done},
                                           {"Add rate limits", Outcome::failed}}));
  ASSERT_EQ(veskctl({"prune", "--days", "0"}).status, 0);
  EXPECT_TRUE(records().empty());
}

}  // namespace
}  // namespace vesk
