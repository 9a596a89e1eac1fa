/*
 * Checks the JSON form of the listener's state in both directions: strict about required fields
 * and their types, lenient about unknown keys and null optionals. kState and expectedState() are a
 * pair, a text and the value it must decode to, so a change to one needs the same change in the
 * other. The remaining tests cover how a failure names the place it occurred, and two values
 * derived from a run: its id and its agent tool.
 */
#include <gtest/gtest.h>

#include <string>

#include "VeskKit/ListenerState.hpp"
#include "tests/Printers.hpp"

namespace vesk {
namespace {

// The first run sets every optional field and adds an unknown one, "future"; the second gives each
// optional as null. Two of the times have fractions, which must survive decoding.
constexpr std::string_view kState = R"({
  "pid": 4242, "startedAt": 1765890000000, "updatedAt": 1765890123456.5,
  "apps": {
    "a.example/claude": {"agent": "claude", "connected": true, "unpaired": false},
    "b.example/codex": {"agent": "codex", "connected": false, "unpaired": false,
                        "missing": "codex", "extra": [1, 2]}
  },
  "runs": [
    {"app": "github", "ref": "#12", "sessionId": "s-1", "cwd": "/w/app", "startedAt": 1000,
     "tool": "codex", "name": "Fix login", "summons": "sm1",
     "waiting": {"since": 2000.5, "what": "review"}, "url": "https://x.example/12",
     "herdr": true, "future": {"nested": null}},
    {"app": "slack", "ref": "main", "sessionId": "s-2", "cwd": "/w/b", "startedAt": 3000.25,
     "tool": null, "name": null, "summons": null, "waiting": null, "url": null, "herdr": null}
  ]
})";

// Fields not named here rest on their defaults: `unpaired` is false for both apps, and the second
// run's optionals are empty, which is what null in the text must decode to.
ListenerState expectedState() {
  return ListenerState{
      .pid = 4242,
      .startedAt = 1765890000000,
      .updatedAt = 1765890123456.5,
      .apps = {{"a.example/claude", AppState{.agent = "claude", .connected = true}},
               {"b.example/codex", AppState{.agent = "codex", .missing = "codex"}}},
      .runs = {RunState{.app = "github",
                        .ref = "#12",
                        .sessionId = "s-1",
                        .cwd = "/w/app",
                        .startedAt = 1000,
                        .tool = "codex",
                        .name = "Fix login",
                        .summons = "sm1",
                        .waiting = Waiting{.since = 2000.5, .what = "review"},
                        .url = "https://x.example/12",
                        .herdr = true},
               RunState{.app = "slack",
                        .ref = "main",
                        .sessionId = "s-2",
                        .cwd = "/w/b",
                        .startedAt = 3000.25}},
  };
}

TEST(ListenerStateDecode, ReadsEveryFieldIgnoringUnknownKeysAndNullOptionals) {
  EXPECT_EQ(ListenerState::decode(kState), expectedState());
}

TEST(ListenerStateEncode, LeavesOutAbsentOptionalsAndDecodesBackEqual) {
  ListenerState state = expectedState();
  std::string text = state.encode();
  // No text in the sample contains "null", so finding it would mean that an absent optional had
  // been written out.
  EXPECT_EQ(text.find("null"), std::string::npos) << text;
  EXPECT_EQ(ListenerState::decode(text), state);
  // This run has no optional set, so its text shows just the five required fields, in the order
  // they are written.
  EXPECT_EQ(state.runs[1].encode(),
            R"({"app":"slack","ref":"main","sessionId":"s-2","cwd":"/w/b","startedAt":3000.25})");
}

TEST(ListenerStateDecode, AnyBadPartFailsTheWholeStateNamingThePath) {
  constexpr std::string_view kRun =
      R"({"app":"a","ref":"r","sessionId":"s","cwd":"/","startedAt":1})";
  // Both parameters are pasted in as raw JSON, which lets a row put a string, a fraction or null
  // where the process id belongs.
  auto state = [](std::string_view pid, std::string_view runs) {
    return R"({"pid":)" + std::string(pid) + R"(,"startedAt":0,"updatedAt":0,"apps":{},"runs":[)" +
           std::string(runs) + "]}";
  };
  struct Case {
    std::string json;
    DecodeError error;
  };
  // 2147483648 and -2147483649 lie one step outside the 32-bit range on either side. A required
  // field that is null counts as a wrong type, not as missing. Indexes in a path start at 0, so
  // the fault in the second run is at "runs[1].startedAt", and the good run before it does not
  // save the state. A fault in the document itself has an empty path.
  const Case cases[] = {
      {state("1", std::string(kRun)), {}},
      {state("2147483648", ""), {"pid", "expected a whole number in the 32-bit range"}},
      {state("-2147483649", ""), {"pid", "expected a whole number in the 32-bit range"}},
      {state("1.5", ""), {"pid", "expected a whole number in the 32-bit range"}},
      {state("\"7\"", ""), {"pid", "expected a whole number in the 32-bit range"}},
      {state("null", ""), {"pid", "expected a whole number in the 32-bit range"}},
      {state("1", std::string(kRun) + R"(,{"app":"a","ref":"r","sessionId":"s","cwd":"/"})"),
       {"runs[1].startedAt", "missing"}},
      {state("1", R"({"app":"a","ref":"r","sessionId":"s","cwd":"/","startedAt":"1"})"),
       {"runs[0].startedAt", "expected a number"}},
      {state("1", R"({"app":"a","ref":"r","sessionId":"s","cwd":"/","startedAt":1,)"
                  R"("waiting":{"since":5}})"),
       {"runs[0].waiting.what", "missing"}},
      {state("1", R"({"app":null,"ref":"r","sessionId":"s","cwd":"/","startedAt":1})"),
       {"runs[0].app", "expected a string"}},
      {R"({"pid":1,"startedAt":0,"updatedAt":0,"runs":[],"apps":{"k":{"agent":"a",)"
       R"("connected":1,"unpaired":false}}})",
       {"apps.k.connected", "expected true or false"}},
      {R"({"pid":1,"startedAt":0,"updatedAt":0,"apps":{}})", {"runs", "missing"}},
      {R"([1,2])", {"", "expected an object"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto decoded = ListenerState::decode(c.json);
    // A row with an empty message is one that must decode; it shows that the text built by the
    // helper is good before the others break it.
    if (c.error.message.empty()) {
      EXPECT_TRUE(decoded.has_value());
    } else {
      // Must stop the test here, since there is no error to read when decoding succeeded.
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error(), c.error);
    }
  }
}

// Text that cannot be parsed has no field to blame, so the message alone carries the reason. Its
// wording is left open; it only has to be there.
TEST(ListenerStateDecode, TextThatIsNotJsonFailsWithAnEmptyPath) {
  // std::string_view{} has no bytes at all, not even an address.
  const std::string_view texts[] = {{}, "", "{", "{\"pid\":", "not json", "\xff\xfe{}"};
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    auto decoded = ListenerState::decode(text);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().path, "");
    EXPECT_FALSE(decoded.error().message.empty());
  }
}

TEST(RunStateId, SummonsElseRefThenMiddleDotThenTheStartTime) {
  struct Case {
    std::string_view json;
    std::string id;
  };
  // The time is written from its numeric value, not from its spelling in the JSON: 1000, 1000.0
  // and 1e3 all give "1000.0". A large time keeps its fraction and gets no exponent, as in
  // 1765890123456.5.
  const Case cases[] = {
      {R"({"app":"a","ref":"main","sessionId":"s","cwd":"/","startedAt":1000,"summons":"s1"})",
       "s1\u00B71000.0"},
      {R"({"app":"a","ref":"main","sessionId":"s","cwd":"/","startedAt":1000})",
       "main\u00B71000.0"},
      {R"({"app":"a","ref":"main","sessionId":"s","cwd":"/","startedAt":1000.0})",
       "main\u00B71000.0"},
      {R"({"app":"a","ref":"main","sessionId":"s","cwd":"/","startedAt":1e3})", "main\u00B71000.0"},
      {R"({"app":"a","ref":"r","sessionId":"s","cwd":"/","startedAt":1765890123456.5})",
       "r\u00B71765890123456.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto run = RunState::decode(c.json);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->id(), c.id);
  }
}

TEST(RunStateAgentTool, OnlyCodexAndCursorNameAnotherToolThanClaude) {
  struct Case {
    std::optional<std::string> tool;
    AgentTool expected;
  };
  // The match is exact, including case: "Codex" and "cursor-agent" fall back to claude, as do an
  // empty and an absent tool.
  const Case cases[] = {{std::nullopt, AgentTool::claude},   {"codex", AgentTool::codex},
                        {"cursor", AgentTool::cursor},       {"Codex", AgentTool::claude},
                        {"cursor-agent", AgentTool::claude}, {"", AgentTool::claude}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool.value_or("(none)"));
    EXPECT_EQ(RunState{.tool = c.tool}.agentTool(), c.expected);
  }
}

}  // namespace
}  // namespace vesk
