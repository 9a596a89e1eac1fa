/*
 * Checks how a setup draft, holding a person's choices, is turned into control tool commands by
 * comparing it with a report of the present state. A draft made from a report agrees with it and
 * yields no commands; the tests then edit the draft, or build one by hand, and compare the exact
 * commands and their order. Order matters because the commands are meant to run one after another.
 * Several tests use two Unicode spellings of one text, é as one code point or as e with a
 * combining accent, which must count as equal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VeskKit/SetupDraft.hpp"
#include "tests/Printers.hpp"
#include "tests/Samples.hpp"

namespace vesk {
namespace {

using Commands = std::vector<std::vector<std::string>>;
using Models = SetupInfo::Models;

// When the sample doesn't decode, the failure is recorded and an empty report is returned, so the
// caller can go on without reading a missing value.
SetupInfo sampleReport() {
  auto report = SetupInfo::decode(testing::readSample("setup.json"));
  EXPECT_TRUE(report.has_value());
  return report.value_or(SetupInfo{});
}

// The expected draft holds just what the report has in force. The folder /Users/me/work is not
// chosen, so it is left out. The gitlab.com approvals are dropped because no listed app has that
// domain, while linear.app gets an empty set because it is listed without approvals.
TEST(SetupDraftFromReport, MatchesTheReportSoNoStepHasCommands) {
  SetupInfo report = sampleReport();
  SetupDraft draft = SetupDraft::fromReport(report);
  SetupDraft expected{
      .folders = {"/Users/me/src", "/opt/code"},
      .approved = {{"github.com", {"acme/api", "acme/web"}}, {"linear.app", {}}},
      .run = "headless",
      .permissionMode = "acceptEdits",
      .models = {{AgentTool::claude, {.model = "opus"}}, {AgentTool::codex, {.effort = "high"}}},
  };
  EXPECT_EQ(draft, expected);
  // Going through `allCases` makes a newly added step part of this check without an edit here.
  for (SetupStep step : allCases<SetupStep>()) {
    SCOPED_TRACE(title(step));
    EXPECT_EQ(draft.commands(step, report), Commands{});
  }
  EXPECT_EQ(draft.largeApprovals(report), std::vector<std::string>{});
}

// A report should name each domain and tool once; where one repeats, the first occurrence is
// the one that counts, and a draft made from the report still agrees with it.
TEST(SetupDraftFromReport, FirstOccurrenceOfARepeatedDomainOrToolWins) {
  // The two codex entries differ in model and in efforts, so a lookup that took the second would
  // show up in the draft or in the words sent.
  SetupInfo report{
      .apps = {{.domain = "github.com"}, {.domain = "github.com", .agents = {"again"}}},
      .repos = {{"github.com", {"a/b"}}},
      .models = {Models{.tool = AgentTool::codex, .now = {.model = "first"}, .efforts = {"low"}},
                 Models{.tool = AgentTool::codex, .now = {.model = "second"}}},
  };
  SetupDraft draft = SetupDraft::fromReport(report);
  EXPECT_EQ(draft.models.at(AgentTool::codex), (SetupInfo::ToolModel{.model = "first"}));
  for (SetupStep step : allCases<SetupStep>()) {
    SCOPED_TRACE(title(step));
    EXPECT_EQ(draft.commands(step, report), Commands{});
  }
  // github.com is listed twice in `apps`, yet its commands must come out once: one allow for c/d
  // and one remove for a/b.
  draft.approved["github.com"] = {"c/d"};
  draft.models[AgentTool::codex] = {.model = "third"};
  EXPECT_EQ(draft.commands(SetupStep::repositories, report),
            (Commands{{"repos", "allow", "c/d", "--app", "github.com"},
                      {"repos", "remove", "a/b", "--app", "github.com"}}));
  // The effort words are there because the first codex entry lists efforts; the second lists none
  // and would have left them out.
  EXPECT_EQ(draft.commands(SetupStep::models, report),
            (Commands{{"model", "codex", "third", "--effort", "default"}}));
}

// An untouched draft already has "headless" and "acceptEdits", the values of this report, so the
// first check expects nothing. The edits are then made one at a time to show that a command is
// sent only for the value that differs.
TEST(SetupDraftCommands, RunsStepSendsModeBeforePermissions) {
  SetupInfo report{.run = "headless", .permissionMode = "acceptEdits"};
  SetupDraft draft;
  EXPECT_EQ(draft.commands(SetupStep::runs, report), Commands{});
  draft.permissionMode = "plan";
  EXPECT_EQ(draft.commands(SetupStep::runs, report), (Commands{{"permissions", "plan"}}));
  draft.run = "herdr";
  EXPECT_EQ(draft.commands(SetupStep::runs, report),
            (Commands{{"mode", "herdr"}, {"permissions", "plan"}}));
  // Canonically equivalent texts are the same mode.
  EXPECT_EQ((SetupDraft{.run = "caf\u00E9", .permissionMode = "acceptEdits"})
                .commands(SetupStep::runs, {.run = "cafe\u0301", .permissionMode = "acceptEdits"}),
            Commands{});
}

// The ticked folders are compared with the report's chosen ones. /b is listed but not chosen, so
// it is added; /a is chosen but no longer ticked, so it is removed; the accented folder matches
// despite its other spelling. /new is ticked twice and sent twice.
TEST(SetupDraftCommands, FoldersStepAddsBeforeItRemoves) {
  SetupInfo report{.folders = {{"/a", true}, {"/b", false}, {"/caf\u00E9", true}}};
  SetupDraft draft = SetupDraft::fromReport(report);
  draft.folders = {"/cafe\u0301", "/b", "/new", "/new"};
  // Folders in `added` are only offered for ticking: /elsewhere isn't in `folders`, so no command
  // names it.
  draft.added = {"/elsewhere"};
  EXPECT_EQ(draft.commands(SetupStep::folders, report), (Commands{{"roots", "add", "/b"},
                                                                  {"roots", "add", "/new"},
                                                                  {"roots", "add", "/new"},
                                                                  {"roots", "remove", "/a"}}));
}

// An added folder that the report already lists is not shown again, and the report's spelling is
// the one kept. /new isn't in the report, and both of its entries stay.
TEST(SetupDraftShownFolders, AddedFoldersFollowTheReportsOwn) {
  SetupInfo report{.folders = {{"/a", true}, {"/caf\u00E9", false}}};
  SetupDraft draft{.folders = {"/z"}, .added = {"/new", "/a", "/cafe\u0301", "/new"}};
  EXPECT_EQ(draft.shownFolders(report),
            (std::vector<std::string>{"/a", "/caf\u00E9", "/new", "/new"}));
  // /z is ticked but is in neither list of shown folders. It is still sent, since the commands go
  // by `folders` and not by what is shown.
  EXPECT_EQ(draft.commands(SetupStep::folders, report),
            (Commands{{"roots", "add", "/z"}, {"roots", "remove", "/a"}}));
}

// The apps keep the report's order, linear.app before github.com. Within an app the allows come
// before the removes, each sorted by bytes, which puts "Acme/x" before "acme/x".
TEST(SetupDraftCommands, RepositoriesStepGoesAppByAppInSortedOrder) {
  SetupInfo report{
      .apps = {{.domain = "linear.app"}, {.domain = "github.com"}, {.domain = "quiet.dev"}},
      .repos = {{"github.com", {"z/old", "a/old", "keep/it"}},
                {"quiet.dev", {"r/1", "r/2", "r/3", "r/4", "r/5"}}},
  };
  SetupDraft draft = SetupDraft::fromReport(report);
  draft.approved["linear.app"] = {"acme/x", "Acme/x"};
  draft.approved["github.com"] = {"keep/it", "new/\u00E9", "b/new"};
  // No app in the report has this domain, so its approval must yield no command.
  draft.approved["unlisted.io"] = {"never/sent"};
  EXPECT_EQ(draft.commands(SetupStep::repositories, report),
            (Commands{{"repos", "allow", "Acme/x", "--app", "linear.app"},
                      {"repos", "allow", "acme/x", "--app", "linear.app"},
                      {"repos", "allow", "b/new", "--app", "github.com"},
                      {"repos", "allow", "new/\u00E9", "--app", "github.com"},
                      {"repos", "remove", "a/old", "--app", "github.com"},
                      {"repos", "remove", "z/old", "--app", "github.com"}}));
}

// The draft's set holds both spellings as two elements, as a plain std::set compares bytes. They
// must still count as the one approved repository, and the domains must match across spellings
// too.
TEST(SetupDraftCommands, RepositoriesCompareUnderCanonicalEquivalence) {
  SetupInfo report{.apps = {{.domain = "caf\u00E9.dev"}},
                   .repos = {{"cafe\u0301.dev", {"r/\u00E9"}}}};
  SetupDraft draft{.approved = {{"caf\u00E9.dev", {"r/e\u0301", "r/\u00E9"}}}};
  EXPECT_EQ(draft.commands(SetupStep::repositories, report), Commands{});
  // The key is spelled as in `apps`, not as in `repos`, so a later lookup by the app's domain
  // finds it.
  EXPECT_EQ(SetupDraft::fromReport(report).approved,
            (std::map<std::string, std::set<std::string>>{{"caf\u00E9.dev", {"r/\u00E9"}}}));
}

// The threshold is 3 and must be exceeded. "four" has 4 new repositories and is listed; "three"
// has exactly 3 and isn't; "ten" is over but unchanged; "elsewhere" is no app of the report.
TEST(SetupDraftLargeApprovals, ListsChangedSetsOverTheThreshold) {
  auto repositories = [](int count) {
    std::set<std::string> set;
    for (int i = 0; i < count; ++i) set.insert("r/" + std::to_string(i));
    return set;
  };
  std::set<std::string> ten = repositories(10);
  SetupInfo report{
      .apps = {{.domain = "four"}, {.domain = "three"}, {.domain = "ten"}, {.domain = "none"}},
      .repos = {{"ten", {ten.begin(), ten.end()}}, {"three", {"x/1"}}},
      .manyRepos = 3,
  };
  SetupDraft draft{.approved = {{"four", repositories(4)},
                                {"three", repositories(3)},
                                {"ten", ten},
                                {"elsewhere", repositories(9)}}};
  EXPECT_EQ(draft.largeApprovals(report), std::vector<std::string>{"four"});
  // Four allows for "four", three allows for "three" and one remove of its x/1 make 8; "ten" adds
  // none.
  EXPECT_EQ(draft.commands(SetupStep::repositories, report).size(), 4U + 3U + 1U);
}

// Cursor has nothing set now, so leaving it out of the draft sends nothing, while claude and codex
// go back to their defaults.
TEST(SetupDraftCommands, ModelsStepSendsWhatDiffersFromNow) {
  SetupInfo report{
      .models = {
          Models{.tool = AgentTool::claude, .now = {.model = "opus"}},
          Models{.tool = AgentTool::codex, .now = {.model = "gpt-5"}, .efforts = {"low", "high"}},
          Models{.tool = AgentTool::cursor},
      }};
  struct Case {
    std::string_view what;
    std::map<AgentTool, SetupInfo::ToolModel> models;
    Commands commands;
  };
  // In the last row claude's effort differs from now, so a command is sent, but claude lists no
  // efforts and the effort itself is left out of it.
  const Case cases[] = {
      {"no draft values: back to the defaults where a model is set",
       {},
       {{"model", "claude", "default"}, {"model", "codex", "default", "--effort", "default"}}},
      {"same as now",
       {{AgentTool::claude, {.model = "opus"}}, {AgentTool::codex, {.model = "gpt-5"}}},
       {}},
      {"an empty text is not absent",
       {{AgentTool::claude, {.model = "opus"}},
        {AgentTool::codex, {.model = "gpt-5"}},
        {AgentTool::cursor, {.model = ""}}},
       {{"model", "cursor", "default"}}},
      {"effort only where the tool lists efforts",
       {{AgentTool::claude, {.model = "opus", .effort = "high"}},
        {AgentTool::codex, {.model = "gpt-5", .effort = "high"}}},
       {{"model", "claude", "opus"}, {"model", "codex", "gpt-5", "--effort", "high"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetupDraft draft{.models = c.models};
    EXPECT_EQ(draft.commands(SetupStep::models, report), c.commands);
  }
}

// A choice with an empty list offers no efforts at all, whereas a choice without a list falls back
// to the tool's own. An unknown or absent model falls back as well.
TEST(SetupDraftEffortChoices, PrefersTheChosenModelsOwnList) {
  Models entry{.tool = AgentTool::codex,
               .choices = {{.value = "gpt-5", .efforts = std::vector<std::string>{"high"}},
                           {.value = "mini", .efforts = std::vector<std::string>{}},
                           {.value = "plain"}},
               .efforts = {"low", "medium"}};
  using Efforts = std::vector<std::string>;
  struct Case {
    std::optional<std::string> model;
    Efforts efforts;
  };
  const Case cases[] = {{"gpt-5", {"high"}},
                        {"mini", {}},
                        {"plain", {"low", "medium"}},
                        {"unknown", {"low", "medium"}},
                        {std::nullopt, {"low", "medium"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model.value_or("(absent)"));
    EXPECT_EQ(SetupDraft::effortChoices(entry, c.model), c.efforts);
  }
}

// Writing out the defaults makes a change to one of them fail here, before it shows up as
// unexpected commands elsewhere.
TEST(SetupDraft, StartsEmptyWithHeadlessRunsAndAcceptedEdits) {
  SetupDraft draft;
  EXPECT_EQ(draft, (SetupDraft{.folders = {},
                               .added = {},
                               .pairLine = "",
                               .approved = {},
                               .run = "headless",
                               .permissionMode = "acceptEdits",
                               .models = {}}));
  // These steps yield no commands from the draft alone, even with a folder and a pairing line
  // filled in. The pair command comes from SetupModel, which reads the line first.
  for (SetupStep step : {SetupStep::machine, SetupStep::pair, SetupStep::login}) {
    SCOPED_TRACE(title(step));
    SetupDraft changed{.folders = {"/x"}, .pairLine = "github.com ab12cd34"};
    EXPECT_EQ(changed.commands(step, sampleReport()), Commands{});
  }
}

}  // namespace
}  // namespace vesk
