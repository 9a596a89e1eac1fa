/*
 * Checks how run records are read from JSON, one object at a time through RunRecord::decode and as
 * an array through Lossy. A single record decodes or yields nothing, while Lossy drops the
 * elements that fail and keeps the others. Both kinds of case build their input with record(),
 * varying the summons and the trailing members.
 */
#include <gtest/gtest.h>

#include <string>

#include "VeskKit/Lossy.hpp"
#include "VeskKit/RunRecord.hpp"
#include "tests/Printers.hpp"

namespace vesk {
namespace {

// Both arguments are pasted in unescaped, so extra must begin with its own comma: ,"url":null
// gives "startedAt":1000,"url":null}.
std::string record(std::string_view summons, std::string_view extra = "") {
  return R"({"name":"Fix","summons":")" + std::string(summons) +
         R"(","app":"github","ref":"#1","tool":"claude","sessionId":"s","cwd":"/w",)"
         R"("startedAt":1000)" +
         std::string(extra) + "}";
}

TEST(RunRecordDecode, NullOptionalsReadAsAbsentAndOutcomesByRawValue) {
  auto decoded = RunRecord::decode(
      record("a", R"(,"finishedAt":null,"outcome":null,"url":null,"herdr":null,"other":1)"));
  ASSERT_TRUE(decoded.has_value());
  // The members left out here keep their defaults, so equality also proves that the nulls set
  // nothing and that the unknown "other" is ignored.
  EXPECT_EQ(*decoded, (RunRecord{.name = "Fix",
                                 .summons = "a",
                                 .app = "github",
                                 .ref = "#1",
                                 .tool = "claude",
                                 .sessionId = "s",
                                 .cwd = "/w",
                                 .startedAt = 1000}));
  auto failed = RunRecord::decode(record("a", R"(,"finishedAt":2000,"outcome":"failed")"));
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->outcome, Outcome::failed);
  EXPECT_EQ(failed->finishedAt, 2000);
  EXPECT_EQ(failed->id(), "a\u00B71000.0");
  EXPECT_EQ(RunRecord::decode(failed->encode()), *failed);
}

TEST(LossyRunRecords, KeepsEveryGoodElementInOrderAndStepsOverTheRest) {
  // An unknown outcome, or "Done" with a capital, costs the whole element; the repeated "one" is
  // kept.
  std::string json = "[" + record("one") + "," +
                     record("bad-outcome", R"(,"outcome":"cancelled")") + "," +
                     record("caps", R"(,"outcome":"Done")") + ",42,\"text\",null,[]," +
                     R"({"name":"no summons"},)" + record("two", R"(,"outcome":"done")") + "," +
                     record("one") + "]";
  auto lossy = Lossy<RunRecord>::decode(json);
  ASSERT_TRUE(lossy.has_value());
  std::vector<std::string> summonses;
  for (const RunRecord& r : lossy->elements) summonses.push_back(r.summons);
  EXPECT_EQ(summonses, (std::vector<std::string>{"one", "two", "one"}));
  // Dropped elements leave no gap, so index 1 is "two".
  EXPECT_EQ(lossy->elements[1].outcome, Outcome::done);
}

TEST(LossyRunRecords, AnArrayOfOnlyBadElementsIsEmptyButAnythingElseFails) {
  auto empty = Lossy<RunRecord>::decode(R"([1, {"name": "x"}, null])");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->elements.empty());
  // "\"[]\"" is a JSON string, not an array, and "[" is cut short.
  for (std::string_view json : {R"({"runs": []})", "3", "\"[]\"", "[", ""}) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(Lossy<RunRecord>::decode(json).has_value());
  }
}

TEST(RunRecordAgentTool, MapsTheRequiredToolText) {
  EXPECT_EQ(RunRecord{.tool = "cursor"}.agentTool(), AgentTool::cursor);
  EXPECT_EQ(RunRecord{.tool = "Codex"}.agentTool(), AgentTool::claude);
}

}  // namespace
}  // namespace vesk
