/*
 * Checks the notices made from run events: their ids, the run they belong to and their texts. Two
 * helpers build a waiting run and an ended record, and the tests change single fields before
 * wrapping them in an event for RunNotice::forEvent. The ids matter most, because the waiting
 * notices of a run are recognised by a prefix made from the run id alone. The last test pins the
 * order and the raw texts of the notice kinds.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "VeskKit/RunNotice.hpp"
#include "tests/Printers.hpp"

namespace vesk {
namespace {

// A run started at a whole millisecond, so its id ends in 1700000000000.0. The callers vary the
// wait, and clear or replace other fields on the result.
RunState waitingRun(double since, std::string what) {
  return RunState{.app = "github",
                  .ref = "#12",
                  .sessionId = "session",
                  .cwd = "/work",
                  .startedAt = 1700000000000,
                  .name = "Fix login",
                  .summons = "sm_1",
                  .waiting = Waiting{.since = since, .what = std::move(what)}};
}

// The start has a fraction here, unlike in waitingRun, so ids made from this record end in
// 1700000000000.5.
RunRecord endedRecord(Outcome outcome, std::string app = "github") {
  return RunRecord{.name = "Fix login",
                   .summons = "sm_1",
                   .app = std::move(app),
                   .ref = "#12",
                   .tool = "claude",
                   .sessionId = "session",
                   .cwd = "/work",
                   .startedAt = 1700000000000.5,
                   .finishedAt = 1700000060000,
                   .outcome = outcome};
}

TEST(RunNoticeForEvent, WritesTheNoticeOfEachEvent) {
  // Without a name and a summons, the ref stands in for them in the title and in the run id.
  RunState unnamed = waitingRun(1700000001000, "");
  unnamed.name = std::nullopt;
  unnamed.summons = std::nullopt;
  // A waiting event whose run holds no wait: the notice must still come out, with 0.0 as the time
  // in its id and no line for what is awaited.
  RunState byHand = waitingRun(0, "");
  byHand.waiting = std::nullopt;
  using Kind = RunNotice::Kind;
  struct Case {
    std::string_view name;
    RunEvent event;
    // Empty where the event calls for no notice.
    std::optional<RunNotice> notice;
  };
  // A waiting id is "waiting:", the run id, ":" and the time the wait began, so a later wait of
  // the same run gets another id. An ended id is "ended:" and the run id, with no time added. What
  // is awaited goes on a line of its own before the ref, and that line is dropped when it is
  // empty. The app is matched without regard to case: SLACK is written Slack.
  for (const Case& c : {
           Case{"waiting on something",
                RunEvent::waiting(waitingRun(1700000001000, "Approve the plan")),
                RunNotice{Kind::waiting, "waiting:sm_1\u00B71700000000000.0:1700000001000.0",
                          "sm_1\u00B71700000000000.0", "Fix login is waiting on you",
                          "Approve the plan\n#12, in GitHub"}},
           Case{"waiting without a name, a summons or a what", RunEvent::waiting(unnamed),
                RunNotice{Kind::waiting, "waiting:#12\u00B71700000000000.0:1700000001000.0",
                          "#12\u00B71700000000000.0", "#12 is waiting on you", "#12, in GitHub"}},
           Case{"a wait with a fraction", RunEvent::waiting(waitingRun(1000.25, "ok?")),
                RunNotice{Kind::waiting, "waiting:sm_1\u00B71700000000000.0:1000.25",
                          "sm_1\u00B71700000000000.0", "Fix login is waiting on you",
                          "ok?\n#12, in GitHub"}},
           Case{"a waiting event made by hand", RunEvent::waiting(byHand),
                RunNotice{Kind::waiting, "waiting:sm_1\u00B71700000000000.0:0.0",
                          "sm_1\u00B71700000000000.0", "Fix login is waiting on you",
                          "#12, in GitHub"}},
           Case{"failed", RunEvent::failed(endedRecord(Outcome::failed)),
                RunNotice{Kind::failed, "ended:sm_1\u00B71700000000000.5",
                          "sm_1\u00B71700000000000.5", "Fix login couldn't finish",
                          "#12, in GitHub"}},
           Case{"done", RunEvent::done(endedRecord(Outcome::done, "SLACK")),
                RunNotice{Kind::done, "ended:sm_1\u00B71700000000000.5",
                          "sm_1\u00B71700000000000.5", "Fix login is done", "Done: #12, in Slack"}},
           Case{"goes on", RunEvent::goesOn("sm_1\u00B71700000000000.0"), std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunNotice::forEvent(c.event), c.notice);
  }
}

TEST(RunNoticeWaitingPrefix, BeginsEveryWaitingNoticeOfItsRunAndNoOther) {
  std::string prefix = RunNotice::waitingPrefix("sm_1\u00B71700000000000.0");
  EXPECT_EQ(prefix, "waiting:sm_1\u00B71700000000000.0:");
  // A zero, a whole number and a fraction: the time comes after the prefix, so its form can't
  // disturb the match.
  for (double since : {0.0, 1700000001000.0, 1700000002000.5}) {
    std::optional<RunNotice> notice = RunNotice::forEvent(RunEvent::waiting(waitingRun(since, "")));
    ASSERT_TRUE(notice.has_value());
    EXPECT_TRUE(notice->id.starts_with(prefix)) << notice->id;
  }
  // The closing ":" keeps apart a run whose id merely begins with this one's.
  RunState longer = waitingRun(5, "");
  // This id ends in .25 and the prefix below is made for .2, so without the closing colon the
  // shorter one would match.
  longer.startedAt = 1700000000000.25;
  EXPECT_EQ(longer.id(), "sm_1\u00B71700000000000.25");
  EXPECT_FALSE(RunNotice::forEvent(RunEvent::waiting(longer))
                   ->id.starts_with(RunNotice::waitingPrefix("sm_1\u00B71700000000000.2")));
}

// The watch keeps run ids in NFC, so a goesOn carries that form: the waiting notice of a run
// spelt otherwise must still begin with its prefix, and both outcomes of one record share an id.
TEST(RunNoticeWaitingPrefix, IsTheSameForCanonicallyEquivalentIds) {
  RunState decomposed = waitingRun(5, "");
  // An e followed by a combining acute accent, against the single character U+00E9 used below: the
  // same text in different bytes.
  decomposed.summons = "cafe\u0301";
  EXPECT_EQ(RunNotice::waitingPrefix("cafe\u0301\u00B71700000000000.0"),
            RunNotice::waitingPrefix("caf\u00E9\u00B71700000000000.0"));
  std::optional<RunNotice> notice = RunNotice::forEvent(RunEvent::waiting(decomposed));
  ASSERT_TRUE(notice.has_value());
  // Both sides must be normalised for this to hold: the id when the notice is made, and the prefix
  // when it is asked for.
  EXPECT_TRUE(notice->id.starts_with(RunNotice::waitingPrefix("caf\u00E9\u00B71700000000000.0")));
  // The run field must equal what the state's own id() gives, so that a notice can be traced back
  // to its run.
  EXPECT_EQ(notice->run, decomposed.id());

  // The two records differ in spelling and in outcome, and neither difference may reach the id.
  RunRecord composedRecord = endedRecord(Outcome::done);
  composedRecord.summons = "caf\u00E9";
  RunRecord decomposedRecord = endedRecord(Outcome::failed);
  decomposedRecord.summons = "cafe\u0301";
  EXPECT_EQ(RunNotice::forEvent(RunEvent::done(composedRecord))->id,
            RunNotice::forEvent(RunEvent::failed(decomposedRecord))->id);
}

TEST(RunNoticeKind, HasItsRawValuesInOrder) {
  using Kind = RunNotice::Kind;
  // Begin and end come from two separate calls, so both calls must give the same underlying
  // sequence.
  std::vector<Kind> cases(allCases<Kind>().begin(), allCases<Kind>().end());
  EXPECT_EQ(cases, (std::vector<Kind>{Kind::waiting, Kind::failed, Kind::done}));
  // Holds views, not copies, so the text behind rawValue must outlive the loop.
  std::vector<std::string_view> raw;
  for (Kind kind : cases) {
    raw.push_back(rawValue(kind));
    EXPECT_EQ(fromRaw<Kind>(rawValue(kind)), kind);
  }
  EXPECT_EQ(raw, (std::vector<std::string_view>{"WAITING", "FAILED", "DONE"}));
  // Matching is exact: another case, a trailing blank or an empty text gives no kind.
  for (std::string_view text : {"waiting", "Done", "DONE ", ""}) {
    EXPECT_EQ(fromRaw<Kind>(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace vesk
