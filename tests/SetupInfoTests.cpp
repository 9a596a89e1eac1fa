/*
 * Checks the reading and writing of the setup report as JSON. The sample file is decoded and
 * compared with the same report built by hand, and that hand-built report is also encoded and
 * decoded back. The failure cases are small edits of the sample text, so each one differs from a
 * valid report in a single place and the error's path can be checked exactly.
 */
#include <gtest/gtest.h>

#include <string>

#include "VeskKit/SetupInfo.hpp"
#include "tests/Printers.hpp"
#include "tests/Samples.hpp"

namespace vesk {
namespace {

using testing::readSample;
using testing::replacedOnce;
using Level = SetupInfo::Level;

// What tests/data/setup.json holds.
SetupInfo sampleReport() {
  // An absent list and an empty one are kept apart: the claude choices set no `efforts`, while
  // gpt-5-mini has an empty list. gitlab.com has repositories without being among the apps, so
  // decoding must not tie the two together.
  return {
      .machine = {{.level = Level::ok, .what = "git is installed"},
                  {.level = Level::warn,
                   .what = "herdr is not installed",
                   .detail = "runs open in the background",
                   .fix = "brew install herdr"},
                  {.level = Level::fail, .what = "claude is not signed in", .fix = "claude login"},
                  {.level = Level::info, .what = "macOS 15.2"}},
      .blocked = true,
      .folders = {{.path = "/Users/me/src", .chosen = true},
                  {.path = "/Users/me/work", .chosen = false},
                  {.path = "/opt/code", .chosen = true}},
      .apps = {{.domain = "github.com", .agents = {"vesk-bot", "reviewer"}},
               {.domain = "linear.app", .agents = {}}},
      .clones = {{.repo = "acme/web", .path = "/Users/me/src/web", .askedBy = {"github.com"}},
                 {.repo = "acme/api", .path = "/opt/code/api", .askedBy = {}}},
      .repos = {{"github.com", {"acme/web", "acme/api"}}, {"gitlab.com", {"old/thing"}}},
      .manyRepos = 3,
      .herdr = false,
      .run = "headless",
      .permissionMode = "acceptEdits",
      .permissionModes = {{.mode = "acceptEdits", .means = "edits files without asking"},
                          {.mode = "plan", .means = "plans only"}},
      .models = {{.tool = AgentTool::claude,
                  .now = {.model = "opus"},
                  .choices = {{.value = "opus", .label = "Opus"},
                              {.value = "sonnet", .label = "Sonnet"}},
                  .efforts = {}},
                 {.tool = AgentTool::codex,
                  .now = {.effort = "high"},
                  .choices = {{.value = "gpt-5",
                               .label = "GPT-5",
                               .efforts = std::vector<std::string>{"low", "medium", "high"}},
                              {.value = "gpt-5-mini",
                               .label = "GPT-5 mini",
                               .efforts = std::vector<std::string>{}}},
                  .efforts = {"minimal", "low", "medium", "high"}}},
      .listener = SetupInfo::Listener::vesk,
  };
}

// Comparing with the value built in code, not with a re-encoded text, catches a field that is
// dropped on reading.
TEST(SetupInfoDecode, ReadsEveryFieldAndIgnoresUnknownKeys) {
  EXPECT_EQ(SetupInfo::decode(readSample("setup.json")), sampleReport());
}

// Fields left out of the expected value must have their defaults, which is how the empty lists,
// the false `blocked` and the empty `run` are checked. A negative `manyRepos` is accepted:
// decoding checks that it is a whole number that fits, not that it makes sense.
TEST(SetupInfoDecode, AcceptsEmptyListsAndRepos) {
  auto decoded = SetupInfo::decode(R"({"machine": [], "blocked": false, "folders": [],
      "apps": [], "clones": [], "repos": {}, "manyRepos": -1, "herdr": true, "run": "",
      "permissionMode": "plan", "permissionModes": [], "models": [], "listener": "none"})");
  EXPECT_EQ(decoded, (SetupInfo{.manyRepos = -1,
                                .herdr = true,
                                .permissionMode = "plan",
                                .listener = SetupInfo::Listener::none}));
}

// A single bad field, however deep, must fail the whole decode. The path joins keys with dots and
// gives zero-based indexes in brackets. A dot inside a key is not escaped: the 7 among
// gitlab.com's repositories is at "repos.gitlab.com[0]".
TEST(SetupInfoDecode, FailsAsAWholeNamingThePath) {
  // `replacedOnce` takes its text by value, so `sample` stays unchanged and one row's edit can't
  // leak into the next.
  std::string sample = readSample("setup.json");
  // A missing key, a null and a wrong type are all reported at the field itself. Enum names are
  // case-sensitive, so "OK" fails. For `manyRepos`, 2.5 has a fraction and 1e300 is far too large
  // for an integer, so neither may be rounded or cut. Text after the closing brace fails with an
  // empty path, just as half a document does.
  const testing::DecodeFailure cases[] = {
      {replacedOnce(sample, R"("herdr": false,)", ""), "herdr"},
      {replacedOnce(sample, R"("run": "headless")", R"("run": null)"), "run"},
      {replacedOnce(sample, R"("listener": "vesk")", R"("listener": "daemon")"), "listener"},
      {replacedOnce(sample, R"("tool": "claude")", R"("tool": "cursor-agent")"), "models[0].tool"},
      {replacedOnce(sample, R"("level": "ok")", R"("level": "OK")"), "machine[0].level"},
      {replacedOnce(sample, R"("manyRepos": 3)", R"("manyRepos": 2.5)"), "manyRepos"},
      {replacedOnce(sample, R"("manyRepos": 3)", R"("manyRepos": 1e300)"), "manyRepos"},
      {replacedOnce(sample, R"("manyRepos": 3)", R"("manyRepos": "3")"), "manyRepos"},
      {replacedOnce(sample, R"(["old/thing"])", "[7]"), "repos.gitlab.com[0]"},
      {replacedOnce(sample, R"("chosen": false)", R"("chosen": "no")"), "folders[1].chosen"},
      {replacedOnce(sample, R"("now": {"model": "opus"})", R"("now": "opus")"), "models[0].now"},
      {replacedOnce(sample, R"("efforts": ["minimal", "low", "medium", "high"])",
                    R"("efforts": null)"),
       "models[1].efforts"},
      {replacedOnce(sample, R"("label": "GPT-5 mini",)", ""), "models[1].choices[1].label"},
      {"[]", ""},
      {"null", ""},
      {"", ""},
      {"machine: []", ""},
      {sample.substr(0, sample.size() / 2), ""},
      {sample + "}", ""},
  };
  testing::expectDecodeFailures<SetupInfo>(cases);
}

TEST(SetupInfoEncode, DecodesBackToAnEqualReportWithoutNulls) {
  testing::expectRoundTrip(sampleReport());

  SetupInfo::Check check{.level = Level::fail, .what = "x"};
  // The exact text pins what a round trip can't: the order of the keys, the lack of spaces, and
  // that the absent `detail` and `fix` leave no trace.
  EXPECT_EQ(check.encode(), R"({"level":"fail","what":"x"})");
  // With both of its values absent the record is still an object, not an empty text or a null.
  EXPECT_EQ(SetupInfo::ToolModel{}.encode(), "{}");
}

}  // namespace
}  // namespace vesk
