// The application's loop with the stand-in control tool: read a report through VeskCommand,
// turn edits into argument lists, run them, and read the report again.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "VeskKit/PairLine.hpp"
#include "VeskKit/SettingsChange.hpp"
#include "VeskKit/SetupDraft.hpp"
#include "VeskKit/SetupInfo.hpp"
#include "VeskKit/SetupStep.hpp"
#include "VeskKit/StatusInfo.hpp"
#include "VeskKit/VeskCommand.hpp"
#include "tests/Printers.hpp"
#include "tests/TempDir.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;

// A fresh HOME keeps the user's start-up files out of the login-shell query and gives the
// stand-in's default folders a known place.
class FreshHome : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("HOME", home_.path().c_str(), 1); }

 private:
  testing::TempDir home_;
};
// GoogleTest takes ownership of the environment and deletes it, so the new needs no delete here.
// Initialising this global registers it before the tests run, and its SetUp comes before that of
// the first test.
const auto* const freshHome = ::testing::AddGlobalTestEnvironment(new FreshHome);

// Each test starts the stand-in from its default settings in a data directory of its own.
class ControlToolLoop : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so data_ is a different folder every
  // time and no settings carry over from one test to the next.
  void SetUp() override { ::setenv("VESK_HOME", data_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("VESK_HOME"); }

 private:
  testing::TempDir data_;
};

// Runs the stand-in with `arguments`; the run must succeed.
std::string veskctl(const std::vector<std::string>& arguments) {
  // Brackets keep word boundaries visible in a failure: {"allow", "a b"} is shown as [allow] [a
  // b], and an empty word as [].
  std::string shown;
  for (const std::string& word : arguments) shown += " [" + word + "]";
  SCOPED_TRACE("veskctl" + shown);
  auto future = VeskCommand{.executable = VESKCTL}.run(arguments, 30s);
  // The wait is longer than the 30 s handed to run, which leaves time for a late result to arrive.
  // Without one, get() would block, so the helper records a failure and returns an empty string.
  if (future.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "no result";
    return {};
  }
  VeskCommand::Result result = future.get();
  EXPECT_EQ(result.status, 0) << result.output;
  return result.output;
}

SetupInfo setupReport() {
  auto report = SetupInfo::decode(veskctl({"setup"}));
  // The streamed message is evaluated only when the expectation fails, so error() is not called on
  // a report that holds a value.
  EXPECT_TRUE(report.has_value()) << report.error().describe();
  // A failed decode does not stop the caller; it goes on with an empty report. Callers therefore
  // assert on sizes before they index into it.
  return report.value_or(SetupInfo{});
}

StatusInfo statusReport() {
  auto report = StatusInfo::decode(veskctl({"status"}));
  EXPECT_TRUE(report.has_value()) << report.error().describe();
  return report.value_or(StatusInfo{});
}

// A draft that agrees with the report must give no commands for any step. This is checked both
// before the edits and after they have been applied.
void expectNoCommands(const SetupDraft& draft, const SetupInfo& report) {
  for (SetupStep step : allCases<SetupStep>()) {
    SCOPED_TRACE(title(step));
    EXPECT_EQ(draft.commands(step, report), std::vector<std::vector<std::string>>{});
  }
}

TEST_F(ControlToolLoop, SetupDraftIsAppliedStepByStep) {
  SetupInfo before = setupReport();
  ASSERT_GE(before.apps.size(), 2U);
  ASSERT_GE(before.folders.size(), 2U);
  ASSERT_EQ(before.models.size(), 3U);
  SetupDraft draft = SetupDraft::fromReport(before);
  expectNoCommands(draft, before);

  // Choose every folder the report did not, and one it does not list.
  draft.folders.clear();
  // The choice is inverted: folders already chosen are left out and the others put in, so the
  // commands have to remove as well as add.
  for (const SetupInfo::Folder& folder : before.folders) {
    if (!folder.chosen) draft.folders.push_back(folder.path);
  }
  draft.folders.push_back("/srv/clones");
  const std::string& first = before.apps[0].domain;
  const std::string& second = before.apps[1].domain;
  // The first app's approvals are replaced, by two spellings that differ only in case, while the
  // second app keeps its own and gains one.
  draft.approved[first] = {"acme/docs", "Acme/Docs"};
  draft.approved[second].insert("acme/api");
  draft.run = "herdr";
  draft.permissionMode = "plan";
  draft.models[AgentTool::claude] = {.model = "opus", .effort = "high"};
  draft.models[AgentTool::codex] = {};
  draft.models[AgentTool::cursor] = {.model = "auto"};

  // Each step's commands are worked out against the report from before any edit, so they must
  // still be right after earlier steps have changed the settings.
  for (SetupStep step : allCases<SetupStep>()) {
    for (const std::vector<std::string>& command : draft.commands(step, before)) veskctl(command);
  }

  SetupInfo after = setupReport();
  expectNoCommands(draft, after);
  EXPECT_EQ(SetupDraft::fromReport(after), draft);
  EXPECT_EQ(summary(SetupStep::runs, after), "herdr \u00B7 plan");
  EXPECT_EQ(summary(SetupStep::models, after), "opus \u00B7 Codex's default \u00B7 auto");
}

TEST_F(ControlToolLoop, StatusShowsEachSettingsChange) {
  StatusInfo expected = statusReport();
  ASSERT_FALSE(expected.apps.empty());
  // A copy, not a reference: the last case erases this app from expected while its lambda is still
  // comparing domains.
  const std::string domain = expected.apps[0].domain;
  struct Case {
    SettingsChange change;
    std::function<void(StatusInfo&)> effect;
  };
  // The order matters, because effects pile up in expected. Each pop_back undoes the push_back of
  // an earlier case, and forget comes last since the repo cases need the app. The allow case also
  // shows trimming: the tab, space and no-break space around Bash(make:*) are gone from the
  // reported setting.
  const Case cases[] = {
      {SettingsChange::folder("/srv/more", true),
       [](StatusInfo& s) { s.settings.roots.push_back("/srv/more"); }},
      {SettingsChange::folder("/srv/more", false),
       [](StatusInfo& s) { s.settings.roots.pop_back(); }},
      {SettingsChange::runsAtOnce(1), [](StatusInfo& s) { s.settings.maxRuns = 1; }},
      {SettingsChange::stopAfter(1440), [](StatusInfo& s) { s.settings.runTimeoutMinutes = 1440; }},
      {SettingsChange::prune(0), [](StatusInfo&) {}},
      {SettingsChange::repo("zeta/new", domain, true),
       [&](StatusInfo& s) { s.repos[domain].push_back("zeta/new"); }},
      {SettingsChange::repo("zeta/new", domain, false),
       [&](StatusInfo& s) { s.repos[domain].pop_back(); }},
      {SettingsChange::mode("herdr"), [](StatusInfo& s) { s.settings.run = "herdr"; }},
      {SettingsChange::permissions("plan"),
       [](StatusInfo& s) { s.settings.permissionMode = "plan"; }},
      {SettingsChange::allow(" \tBash(make:*)\u00A0", true),
       [](StatusInfo& s) { s.settings.extraAllowedTools.push_back("Bash(make:*)"); }},
      {SettingsChange::allow("Bash(make:*)", false),
       [](StatusInfo& s) { s.settings.extraAllowedTools.pop_back(); }},
      {SettingsChange::trustCodex(true),
       [](StatusInfo& s) { s.settings.trustCodexWorktrees = true; }},
      {SettingsChange::model(AgentTool::codex, {.model = "gpt-5", .effort = "high"}, true),
       [](StatusInfo& s) { (*s.settings.models)["codex"] = {.model = "gpt-5", .effort = "high"}; }},
      {SettingsChange::forget(domain),
       [&](StatusInfo& s) {
         std::erase_if(s.apps, [&](const StatusInfo::App& app) { return app.domain == domain; });
         s.repos.erase(domain);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.change));
    auto arguments = c.change.arguments();
    ASSERT_TRUE(arguments.has_value());
    veskctl(*arguments);
    c.effect(expected);
    // The whole report is compared, so a change that also alters some other setting fails too.
    EXPECT_EQ(statusReport(), expected);
  }
}

TEST_F(ControlToolLoop, PastedPairingLinePairsTheApp) {
  // The pasted text has spaces in front, a newline behind and the command's own name, none of
  // which may stop it from parsing.
  auto line = PairLine::parse("  veskctl pair example.dev AB12-cd34 --tool=codex\n");
  ASSERT_TRUE(line.has_value());
  veskctl(line->arguments());

  StatusInfo status = statusReport();
  auto paired =
      std::find_if(status.apps.begin(), status.apps.end(),
                   [](const StatusInfo::App& app) { return app.domain == "example.dev"; });
  // Has to be an assertion that ends the test, as the iterator is dereferenced next.
  ASSERT_NE(paired, status.apps.end());
  EXPECT_EQ(paired->tool, AgentTool::codex);
  SetupInfo setup = setupReport();
  EXPECT_EQ(setup.apps.back(), (SetupInfo::App{.domain = "example.dev", .agents = {"codex"}}));
  EXPECT_EQ(PairLine::parse("--tool=x abcd1234"), std::nullopt);
}

}  // namespace
}  // namespace vesk
