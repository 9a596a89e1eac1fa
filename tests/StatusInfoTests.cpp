/*
 * Checks that the JSON text of a status report and the StatusInfo value agree, and what sentence
 * an app's connection yields. Decoding the sample file must produce sampleStatus(), and encoding
 * that value must lead back to an equal one. Most failing inputs are the sample with one spot
 * edited, so a change to the sample's wording has to be carried into those edits as well as into
 * sampleStatus().
 */
#include <gtest/gtest.h>

#include <string>

#include "VeskKit/StatusInfo.hpp"
#include "tests/Printers.hpp"
#include "tests/Samples.hpp"

namespace vesk {
namespace {

using testing::readSample;
using testing::replacedOnce;

// What tests/data/status.json holds.
StatusInfo sampleStatus() {
  // Fields left out here keep their defaults, and decoding has to arrive at the same ones: the
  // last two apps set no tool, and codex has an entry in models but no model.
  return {
      .listener = {.running = true},
      .paused = false,
      .apps = {{.key = "github/acme",
                .domain = "github.com",
                .agent = {.name = "vesk-bot"},
                .tool = AgentTool::codex,
                .connection = "listening"},
               {.key = "linear/acme",
                .domain = "linear.app",
                .agent = {.name = "Vesk"},
                .connection = "tool-missing",
                .missing = "cursor"},
               {.key = "slack/acme",
                .domain = "slack.com",
                .agent = {.name = "vesk"},
                .connection = "refused"}},
      .repos = {{"github/acme", {"acme/web"}}, {"linear/acme", {}}},
      .settings = {.run = "headless",
                   .permissionMode = "acceptEdits",
                   .models =
                       std::map<std::string, SetupInfo::ToolModel>{{"claude", {.model = "opus"}},
                                                                   {"codex", {}}},
                   .extraAllowedTools = {"Bash(make:*)"},
                   .roots = {"/Users/me/src"},
                   .maxRuns = 2,
                   .runTimeoutMinutes = 90,
                   .trustCodexWorktrees = true},
  };
}

TEST(StatusInfoDecode, ReadsEveryFieldWithAbsentOrNullOptionals) {
  EXPECT_EQ(StatusInfo::decode(readSample("status.json")), sampleStatus());
}

TEST(StatusInfoDecode, SettingsWithoutModelsHaveNone) {
  // The pattern takes in the comma after the object, so the rest stays valid JSON. Absent models
  // must come out as nullopt, not as an empty map.
  std::string text = replacedOnce(readSample("status.json"),
                                  R"("models": {"claude": {"model": "opus"}, "codex": {}},)", "");
  auto decoded = StatusInfo::decode(text);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().describe();
  EXPECT_EQ(decoded->settings.models, std::nullopt);
}

TEST(StatusInfoDecode, FailsAsAWholeNamingThePath) {
  std::string sample = readSample("status.json");
  // Each row pairs a text with the path its error must name: list indexes in brackets, map keys
  // after a dot, even a key with a slash. The path is empty when the fault lies with the whole
  // text: broken syntax, a byte that isn't UTF-8, or a top level that isn't an object.
  const testing::DecodeFailure cases[] = {
      {replacedOnce(sample, R"("tool": "codex")", R"("tool": "gemini")"), "apps[0].tool"},
      {replacedOnce(sample, R"("maxRuns": 2,)", ""), "settings.maxRuns"},
      {replacedOnce(sample, R"("maxRuns": 2)", R"("maxRuns": 2.5)"), "settings.maxRuns"},
      {replacedOnce(sample, R"("maxRuns": 2)", R"("maxRuns": 1e300)"), "settings.maxRuns"},
      {replacedOnce(sample, R"("maxRuns": 2)", R"("maxRuns": null)"), "settings.maxRuns"},
      {replacedOnce(sample, R"({"running": true})", "true"), "listener"},
      {replacedOnce(sample, R"({"name": "vesk-bot"})", R"("vesk-bot")"), "apps[0].agent"},
      {replacedOnce(sample, R"("connection": "refused")", R"("connection": 3)"),
       "apps[2].connection"},
      {replacedOnce(sample, R"("codex": {})", R"("codex": {"model": 5})"),
       "settings.models.codex.model"},
      {replacedOnce(sample, R"("linear/acme": [])", R"("linear/acme": "none")"),
       "repos.linear/acme"},
      {"", ""},
      {"{", ""},
      {"\xFF", ""},
      {"[]", ""},
      {sample.substr(0, sample.size() - 3), ""},
  };
  testing::expectDecodeFailures<StatusInfo>(cases);
}

TEST(StatusInfoEncode, DecodesBackToAnEqualReport) { testing::expectRoundTrip(sampleStatus()); }

TEST(StatusInfoAppSummary, WordsTheConnection) {
  struct Case {
    std::string connection;
    std::optional<std::string> missing;
    std::string sentence;
  };
  // The missing name shapes the sentence only for tool-missing. There "no tool" has its own
  // wording, an empty name still counts as a name, and an absent one becomes "its tool". Matching
  // is case-sensitive, so "Listening" ends up as not connected.
  const Case cases[] = {
      {"listening", std::nullopt, "listening"},
      {"listening", "codex", "listening"},
      {"connecting", std::nullopt, "connecting"},
      {"refused", "no tool", "refused this Mac: pair it again"},
      {"tool-missing", "no tool", "no tool here runs it"},
      {"tool-missing", "codex", "codex isn't installed"},
      {"tool-missing", "", " isn't installed"},
      {"tool-missing", std::nullopt, "its tool isn't installed"},
      {"tool-missing", "No tool", "No tool isn't installed"},
      {"Listening", std::nullopt, "not connected: Vesk isn't listening"},
      {"", std::nullopt, "not connected: Vesk isn't listening"},
      {"offline", "codex", "not connected: Vesk isn't listening"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection + " / " + c.missing.value_or("(absent)"));
    StatusInfo::App app{.connection = c.connection, .missing = c.missing};
    EXPECT_EQ(app.summary(), c.sentence);
  }
}

}  // namespace
}  // namespace vesk
