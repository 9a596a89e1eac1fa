/*
 * Pins down the setup steps' numbering and titles, and the one-line summary each gives for a
 * SetupInfo built by hand. The summary tests feed small tables of cases through one helper, which
 * passes a fixed home directory so that the results don't depend on who runs them. The last test
 * instead lets summary() find the home directory itself, and so has to change HOME for the whole
 * process and put it back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "VeskKit/SetupStep.hpp"
#include "tests/Printers.hpp"

namespace vesk {
namespace {

using Level = SetupInfo::Level;

TEST(SetupStep, RawValuesNumbersAndTitlesInOrder) {
  struct Case {
    SetupStep step;
    std::string_view title;
  };
  const Case cases[] = {
      {SetupStep::machine, "Check this Mac"},
      {SetupStep::folders, "Where your clones are"},
      {SetupStep::pair, "Pair"},
      {SetupStep::repositories, "Approve repositories"},
      {SetupStep::runs, "How runs open"},
      {SetupStep::models, "Models"},
      {SetupStep::login, "Start at login"},
  };
  // Copied into a vector so that the size can be asserted before the loop indexes it by raw value.
  std::vector<SetupStep> all(allCases<SetupStep>().begin(), allCases<SetupStep>().end());
  ASSERT_EQ(all.size(), std::size(cases));
  for (int raw = 0; raw < 7; ++raw) {
    const Case& c = cases[raw];
    SCOPED_TRACE(c.title);
    EXPECT_EQ(all[static_cast<std::size_t>(raw)], c.step);
    EXPECT_EQ(rawValue(c.step), raw);
    EXPECT_EQ(id(c.step), raw);
    // Raw values and ids count from 0 but the number counts from 1: machine is raw 0 and number 1,
    // login raw 6 and number 7.
    EXPECT_EQ(number(c.step), raw + 1);
    EXPECT_EQ(title(c.step), c.title);
    EXPECT_EQ(fromRaw<SetupStep>(raw), c.step);
  }
  // One past either end of the range 0 to 6: both must give nothing rather than an invalid step.
  EXPECT_EQ(fromRaw<SetupStep>(7), std::nullopt);
  EXPECT_EQ(fromRaw<SetupStep>(-1), std::nullopt);
}

struct SummaryCase {
  std::string_view what;
  SetupInfo info;
  std::string line;
};

// Each case's `what` goes into the trace, since a failure is otherwise reported at the same line
// for all of them.
void expectSummaries(SetupStep step, std::initializer_list<SummaryCase> cases) {
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(summary(step, c.info, "/Users/me"), c.line);
  }
}

TEST(SetupStepSummary, MachineCountsFailsThenWarnings) {
  auto checks = [](std::initializer_list<Level> levels) {
    SetupInfo info;
    for (Level level : levels) info.machine.push_back({.level = level, .what = "x"});
    return info;
  };
  using enum Level;
  // A fail outranks warnings wherever it stands: the first case has 2 fails and 3 warnings and
  // mentions only the 2. Warnings count only when nothing failed, and levels ok and info read the
  // same as no checks at all.
  expectSummaries(SetupStep::machine,
                  {{"two fails", checks({warn, fail, warn, ok, fail, warn}), "2 to fix"},
                   {"warnings", checks({warn, info, warn, warn}), "3 to look at"},
                   {"only ok and info", checks({ok, info, ok}), "Has what Vesk needs"},
                   {"no checks", checks({}), "Has what Vesk needs"}});
}

// Home is shortened to ~ only at a path boundary: /Users/me/src becomes ~/src, while
// /Users/mex/src merely begins with the same letters and stays whole. Folders not chosen are left
// out, and a list with none chosen reads like an empty one.
TEST(SetupStepSummary, FoldersShowsChosenOnesFromHome) {
  auto folders = [](std::vector<SetupInfo::Folder> list) { return SetupInfo{.folders = list}; };
  expectSummaries(SetupStep::folders,
                  {{"home and below",
                    folders({{"/Users/me", true}, {"/Users/me/src", true}, {"/opt/code", true}}),
                    "~, ~/src, /opt/code"},
                   {"only chosen", folders({{"/Users/me/a", false}, {"/Users/me/b", true}}), "~/b"},
                   {"a sibling whose name extends the user's", folders({{"/Users/mex/src", true}}),
                    "/Users/mex/src"},
                   {"none chosen", folders({{"/Users/me/src", false}}), "No folder yet"},
                   {"none", folders({}), "No folder yet"}});
}

TEST(SetupStepSummary, PairAndRepositoriesDescribeTheApps) {
  SetupInfo none;
  SetupInfo one{.apps = {{.domain = "github.com", .agents = {"bot", "reviewer"}}}};
  // An app without agents still gets its place in the pair line, with nothing before " on
  // linear.app"; that is why the expected text has two spaces after the semicolon.
  SetupInfo two{
      .apps = {{.domain = "github.com", .agents = {"bot"}}, {.domain = "linear.app", .agents = {}}},
      .repos = {{"github.com", {"a/b", "c/d"}}, {"gitlab.com", {"e/f"}}}};
  SetupInfo oneWithRepos = one;
  oneWithRepos.repos = two.repos;
  expectSummaries(SetupStep::pair, {{"none", none, "Nothing paired yet"},
                                    {"one", one, "bot, reviewer on github.com"},
                                    {"two", two, "bot on github.com;  on linear.app"}});
  // Approved repositories are summed over every key of `repos`, even one with no paired app: 2
  // under github.com and 1 under gitlab.com make 3. One app is named in the line, two are not, and
  // without apps there is no count.
  expectSummaries(SetupStep::repositories,
                  {{"none", none, "Once an app is paired"},
                   {"one, no repos", one, "0 for github.com"},
                   {"one, every key counted", oneWithRepos, "3 for github.com"},
                   {"two", two, "3 approved"},
                   {"two, no repos", {.apps = two.apps}, "0 approved"}});
}

TEST(SetupStepSummary, RunsModelsAndLogin) {
  // The run mode is compared exactly, so "Herdr" isn't taken for "herdr". An empty permission mode
  // leaves the separator in place.
  expectSummaries(
      SetupStep::runs,
      {{"herdr", {.run = "herdr", .permissionMode = "plan"}, "herdr \u00B7 plan"},
       {"headless",
        {.run = "headless", .permissionMode = "acceptEdits"},
        "In the background \u00B7 acceptEdits"},
       {"herdr in capitals", {.run = "Herdr", .permissionMode = ""}, "In the background \u00B7 "}});
  using Models = SetupInfo::Models;
  // A model that isn't set falls back to the tool's default, even when an effort is set, but a
  // model set to an empty string is shown as it is. The two must not be merged into one check.
  expectSummaries(SetupStep::models,
                  {{"none", {}, "Once an app is paired"},
                   {"defaults and choices",
                    {.models = {Models{.tool = AgentTool::claude, .now = {.model = "opus"}},
                                Models{.tool = AgentTool::codex, .now = {.effort = "high"}},
                                Models{.tool = AgentTool::cursor}}},
                    "opus \u00B7 Codex's default \u00B7 Cursor's default"},
                   {"an empty model is an empty piece",
                    {.models = {Models{.tool = AgentTool::claude, .now = {.model = ""}},
                                Models{.tool = AgentTool::codex, .now = {.model = "gpt-5"}}}},
                    " \u00B7 gpt-5"}});
  expectSummaries(SetupStep::login,
                  {{"vesk", {.listener = SetupInfo::Listener::vesk}, "Listening"},
                   {"app", {.listener = SetupInfo::Listener::app}, "Listening"},
                   {"none", {.listener = SetupInfo::Listener::none}, "Not listening yet"}});
}

TEST(SetupStepSummary, UsesTheCurrentHomeDirectory) {
  const char* saved = std::getenv("HOME");
  // Copied before setenv, which may invalidate the pointer getenv returned.
  std::string before = saved != nullptr ? saved : "";
  ::setenv("HOME", "/home/someone/", 1);
  // HOME ends in a slash here, which must not keep /home/someone/src from being shortened.
  SetupInfo info{.folders = {{"/home/someone/src", true}, {"/nowhere/else", true}}};
  std::string line = summary(SetupStep::folders, info);
  // Restored before the expectation, and unset again if it wasn't set, so that later tests in this
  // process see the original environment.
  if (saved != nullptr) {
    ::setenv("HOME", before.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  EXPECT_EQ(line, "~/src, /nowhere/else");
}

}  // namespace
}  // namespace vesk
