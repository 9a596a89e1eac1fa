/*
 * Checks how RunsIndex::days turns a listener state, an alive flag and a list of records into
 * titled days of entries. Small builders make runs and records that differ in little more than
 * summons and times, and a reducer cuts the resulting days down to titles and labels, so that one
 * comparison covers grouping, order and titles together. Where a label can't tell enough, single
 * entries or their detail texts are compared as well. The current time, calendar and locale are
 * passed in by each test, so the results don't depend on the clock or zone of the machine.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VeskKit/Format.hpp"
#include "VeskKit/RunsIndex.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "tests/Printers.hpp"
#include "tests/TempDir.hpp"
#include "tests/TimeTesting.hpp"

namespace vesk {
namespace {

using testing::utc;
using Summary = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Equal to nothing, itself included, so a plain comparison of times can't order it; the test of
// extreme time stamps needs a defined place for it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const Locale kEnglish{"en_US"};
const Calendar kNewYork = Calendar::named("America/New_York").value();
const Calendar kUtc = Calendar::named("UTC").value();

// Milliseconds since 1970 of a wall-clock time in New York in winter (UTC-5).
double eastern(int year, unsigned month, unsigned day, int hour, int minute = 0) {
  // The wall-clock time is first read as if it were UTC, then moved 5 hours later: 15:00 on March
  // 4 becomes 20:00 UTC. Adding seconds also carries past midnight, so 23:59 on February 28
  // becomes 04:59 UTC on March 1. The fixed offset holds only outside daylight saving time.
  return (testing::seconds(utc(year, month, day, hour, minute)) + 5 * 3600) * 1000;
}

// Each day's title with the summons (else ref) of its runs, in order.
Summary summary(const std::vector<RunDay>& days) {
  // The builders give every run and record the same ref, so only the summons tells entries apart
  // in the result.
  Summary result;
  for (const RunDay& day : days) {
    std::vector<std::string> runs;
    for (const RunEntry& entry : day.runs) runs.push_back(entry.summons.value_or(entry.ref));
    result.emplace_back(day.title, std::move(runs));
  }
  return result;
}

// The outcome defaults to done even when there is no finish time, so a record of an unfinished run
// has to pass std::nullopt for both.
RunRecord record(std::string summons, double startedAt, std::optional<double> finishedAt,
                 std::optional<Outcome> outcome = Outcome::done) {
  return RunRecord{.name = "n",
                   .summons = std::move(summons),
                   .app = "github",
                   .ref = "acme/web#1",
                   .tool = "claude",
                   .sessionId = "s",
                   .cwd = "/w",
                   .startedAt = startedAt,
                   .finishedAt = finishedAt,
                   .outcome = outcome,
                   .url = std::nullopt,
                   .herdr = std::nullopt};
}

// App, ref and session match those of the records built above; a test makes a run and a record
// stand for the same work by giving both the same summons and start.
RunState run(std::string summons, double startedAt, std::optional<Waiting> waiting = {}) {
  return RunState{.app = "github",
                  .ref = "acme/web#1",
                  .sessionId = "s",
                  .cwd = "/w",
                  .startedAt = startedAt,
                  .tool = std::nullopt,
                  .name = std::nullopt,
                  .summons = std::move(summons),
                  .waiting = std::move(waiting),
                  .url = std::nullopt,
                  .herdr = std::nullopt};
}

ListenerState stateWith(std::vector<RunState> runs) {
  return ListenerState{
      .pid = 1, .startedAt = 0, .updatedAt = 0, .apps = {}, .runs = std::move(runs)};
}

// Live runs are ordered by start, newest first: live-b at 14:30 leads, and live-a and live-c, both
// at 14:00, keep the order of the state. That live-a is waiting doesn't move it up.
TEST(RunsIndexDays, ListsGoingNowThenDaysNewestFirst) {
  Instant now = Format::date(eastern(2026, 3, 4, 15));
  ListenerState state = stateWith({
      run("live-a", eastern(2026, 3, 4, 14), Waiting{.since = eastern(2026, 3, 4, 14, 5)}),
      run("live-b", eastern(2026, 3, 4, 14, 30)),
      run("live-c", eastern(2026, 3, 4, 14)),
  });
  std::vector<RunRecord> records{
      // Recorded and still live: listed once, as live.
      record("live-b", eastern(2026, 3, 4, 14, 30), std::nullopt, std::nullopt),
      record("finished-10", eastern(2026, 3, 4, 7), eastern(2026, 3, 4, 10)),
      record("finished-9", eastern(2026, 3, 4, 8), eastern(2026, 3, 4, 9)),
      // Started yesterday, finished today: placed by its finish.
      record("overnight", eastern(2026, 3, 3, 23, 50), eastern(2026, 3, 4, 0, 10)),
      // No finish: placed and ordered by its start.
      record("started-930", eastern(2026, 3, 4, 9, 30), std::nullopt, std::nullopt),
      record("yesterday", eastern(2026, 3, 3, 11), eastern(2026, 3, 3, 12)),
      record("sunday", eastern(2026, 3, 1, 11), eastern(2026, 3, 1, 12), Outcome::failed),
      // 04:59 UTC on March 1 is still February 28 in New York.
      record("late-saturday", eastern(2026, 2, 28, 23), eastern(2026, 2, 28, 23, 59)),
  };

  std::vector<RunDay> days = RunsIndex::days(state, true, records, now, kNewYork, kEnglish);
  EXPECT_EQ(summary(days), (Summary{
                               {"Going now", {"live-b", "live-a", "live-c"}},
                               {"Today", {"finished-10", "started-930", "finished-9", "overnight"}},
                               {"Yesterday", {"yesterday"}},
                               {"Sunday, March 1", {"sunday"}},
                               {"Saturday, February 28", {"late-saturday"}},
                           }));
  // The summary compares labels only, so two entries are compared whole: live-b is the second run
  // of the state but listed first, and started-930 is records[4] but second of today, between the
  // finishes at 10:00 and 9:00.
  EXPECT_EQ(days[0].runs[0], RunEntry::fromRun(state.runs[1]));
  EXPECT_EQ(days[1].runs[1], RunEntry::fromRecord(records[4]));
}

TEST(RunsIndexDays, ShowsNoLiveRunsWithoutALiveListener) {
  Instant now = Format::date(eastern(2026, 3, 4, 15));
  ListenerState state = stateWith({run("live-a", eastern(2026, 3, 4, 14))});
  std::vector<RunRecord> records{
      record("live-a", eastern(2026, 3, 4, 14), std::nullopt, std::nullopt)};
  // Either condition alone must be enough to leave out the live runs: a state left over from a
  // listener that is down, or a listener that is alive without a state.
  struct Case {
    const char* name;
    std::optional<ListenerState> state;
    bool alive;
  };
  for (const Case& c :
       {Case{"listener down", state, false}, Case{"no state", std::nullopt, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<RunDay> days = RunsIndex::days(c.state, c.alive, records, now, kNewYork, kEnglish);
    // The record shares summons and start with the run in the state. With no live run listed it
    // must not be hidden, and it shows up under its own day as unfinished.
    ASSERT_EQ(summary(days), (Summary{{"Today", {"live-a"}}}));
    EXPECT_EQ(days[0].runs[0].status, RunEntry::Status::unfinished());
    EXPECT_EQ(days[0].runs[0].detail(now, kEnglish, kNewYork),
              "Vesk stopped listening before it finished");
  }
  // With nothing to list there are no days at all, not even an empty "Today".
  EXPECT_EQ(RunsIndex::days(std::nullopt, false, {}, now, kNewYork, kEnglish),
            std::vector<RunDay>{});
}

// Names are deliberately out of alphabetical order, so a sort that fell back on them would show.
// The record z has no finish and starts at 10:00, which ties it with the three that finish at
// 10:00; it stays last as given, and the two equal x records are not merged.
TEST(RunsIndexDays, KeepsGivenOrderForEqualTimesAndListsDuplicates) {
  Instant now = Format::date(eastern(2026, 3, 4, 15));
  double start = eastern(2026, 3, 4, 9);
  double end = eastern(2026, 3, 4, 10);
  ListenerState state = stateWith({run("b", start), run("a", start), run("c", start)});
  std::vector<RunRecord> records{record("y", start, end), record("x", start, end),
                                 record("x", start, end), record("z", end, std::nullopt)};
  EXPECT_EQ(summary(RunsIndex::days(state, true, records, now, kNewYork, kEnglish)),
            (Summary{{"Going now", {"b", "a", "c"}}, {"Today", {"y", "x", "x", "z"}}}));
}

// Days are those of the calendar's zone, also when clocks change (New York springs forward
// on March 8, 2026, a day of 23 hours), and older titles are in the locale's words.
TEST(RunsIndexDays, GroupsByTheDaysOfTheCalendarZone) {
  Instant now = utc(2026, 3, 9, 16);  // 12:00 EDT
  // All starts are 0, so only the finishes can place these. March 8 runs from 05:00 UTC to 04:00
  // UTC the next day: a fixed offset of 5 hours would put mon-early at 23:30 on Sunday, and one of
  // 4 hours would put sat-late at 00:30 on Sunday.
  std::vector<RunRecord> records{
      record("sat-late", 0, testing::seconds(utc(2026, 3, 8, 4, 30)) * 1000),   // Mar 7 23:30 EST
      record("sun-early", 0, testing::seconds(utc(2026, 3, 8, 5, 30)) * 1000),  // Mar 8 00:30 EST
      record("sun-late", 0, testing::seconds(utc(2026, 3, 9, 3, 30)) * 1000),   // Mar 8 23:30 EDT
      record("mon-early", 0, testing::seconds(utc(2026, 3, 9, 4, 30)) * 1000),  // Mar 9 00:30 EDT
  };
  EXPECT_EQ(summary(RunsIndex::days(std::nullopt, false, records, now, kNewYork, Locale{"de_DE"})),
            (Summary{{"Today", {"mon-early"}},
                     {"Yesterday", {"sun-late", "sun-early"}},
                     {"Samstag, 7. M\u00E4rz", {"sat-late"}}}));
}

// Time stamps that no calendar holds are placed at the calendar's bounds (NaN at 1970), in a
// defined order, and their rows read: from runs.json through the index to the texts, which
// the sanitizer build checks for undefined conversions.
TEST(RunsIndexDays, PlacesTimeStampsBeyondTheCalendar) {
  testing::TempDir home;
  home.write("runs.json", R"([
    {"name":"n","summons":"far-future","app":"a","ref":"r","tool":"claude","sessionId":"s",
     "cwd":"/w","startedAt":-1e300,"finishedAt":1e300,"outcome":"done"},
    {"name":"n","summons":"max","app":"a","ref":"r","tool":"claude","sessionId":"s",
     "cwd":"/w","startedAt":1.7976931348623157e308,"outcome":"failed"},
    {"name":"n","summons":"far-past","app":"a","ref":"r","tool":"claude","sessionId":"s",
     "cwd":"/w","startedAt":-1e300},
    {"name":"n","summons":"ends-before-start","app":"a","ref":"r","tool":"claude",
     "sessionId":"s","cwd":"/w","startedAt":1772618400000,"finishedAt":1772532000000,
     "outcome":"done"}
  ])");
  std::vector<RunRecord> records = VeskFiles::runs(VeskPaths{.home = home.path()});
  ASSERT_EQ(records.size(), 4U);
  // JSON has no way to write NaN, so this record is added after the file is decoded.
  records.push_back(record("nan", kNaN, kNaN));
  double infinity = std::numeric_limits<double>::infinity();
  ListenerState state = stateWith(
      {run("nan-live", kNaN, Waiting{.since = kNaN, .what = ""}), run("now-live", 1772618400000),
       run("inf-live", -infinity, Waiting{.since = infinity, .what = ""})});
  Instant now = utc(2026, 3, 4, 12);

  std::vector<RunDay> days = RunsIndex::days(state, true, records, now, kUtc, kEnglish);
  // far-future and max land on the same last day, yet max comes first although the file lists it
  // second: the order follows the time stamps themselves, 1.8e308 before 1e300, since times
  // already cut to the bound would tie and keep file order. Titles carry no year, so the two
  // January 1 days differ by weekday only.
  EXPECT_EQ(summary(days), (Summary{
                               {"Going now", {"now-live", "nan-live", "inf-live"}},
                               {"Friday, December 31", {"max", "far-future"}},
                               {"Yesterday", {"ends-before-start"}},
                               {"Thursday, January 1", {"nan"}},
                               {"Monday, January 1", {"far-past"}},
                           }));
  std::vector<std::string> details;
  for (const RunDay& day : days) {
    for (const RunEntry& entry : day.runs) details.push_back(entry.detail(now, kEnglish, kUtc));
  }
  // The texts follow the order of the days above. The huge duration is 9223372036854775807
  // minutes, the largest signed 64-bit value, where the span of 2e300 ms is cut off. A finish a
  // day before its start reads as under a minute, not as a negative time.
  EXPECT_EQ(details, (std::vector<std::string>{
                         "On it for 2 h",
                         "Waiting on you since 12:00 AM",
                         "Waiting on you since 11:59 PM",
                         "Couldn't finish, at 11:59 PM, after under a minute",
                         "Done at 11:59 PM, after 153722867280912930 h 7 min",
                         "Done at 10:00 AM, after under a minute",
                         "Done at 12:00 AM, after under a minute",
                         "Vesk stopped listening before it finished",
                     }));
}

}  // namespace
}  // namespace vesk
