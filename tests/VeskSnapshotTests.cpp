/*
 * Checks how the listener's state, the run records and the pause switch become the one snapshot
 * that is shown. The helpers make small values that depend on nothing but their arguments, so a
 * test can build its input and its expected result with the same calls and compare whole structs.
 * build() fixes the time and the zone, which makes "today" the same on every machine. The later
 * tests take one rule each: problems, domains, text order, run order, glyph and earlier runs.
 */
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VeskKit/VeskSnapshot.hpp"
#include "tests/Printers.hpp"
#include "tests/TimeTesting.hpp"

namespace vesk {
namespace {

using testing::utc;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// value() throws if the zone is unknown, so a missing zone stops the run at once.
const Calendar kUtc = Calendar::named("UTC").value();
// Tuesday 2025-06-17, 15:00 UTC; today began at 00:00 UTC.
const Instant kNow = utc(2025, 6, 17, 15);
const Instant kToday = utc(2025, 6, 17);

// Records and runs hold times as double milliseconds, while an Instant counts seconds: kToday is
// 1750118400 seconds, so 1750118400000 here.
double ms(Instant instant) { return instant.time_since_epoch().count() * 1000; }

// A run with waitingSince belongs under waiting, one without under running. The other fields
// follow from summons, so two calls with the same arguments compare equal as long as no time is
// NaN.
RunState run(std::string summons, double startedAt, std::optional<double> waitingSince = {}) {
  std::optional<Waiting> waiting;
  if (waitingSince) waiting = Waiting{.since = *waitingSince, .what = "review the plan"};
  return RunState{.app = "github",
                  .ref = "acme/web#" + summons,
                  .sessionId = "session-" + summons,
                  .cwd = "/work/" + summons,
                  .startedAt = startedAt,
                  .summons = summons,
                  .waiting = waiting};
}

// finishedAt decides whether a record counts as earlier today; nullopt stands for a run that
// hasn't finished.
RunRecord record(std::string summons, std::optional<double> finishedAt, double startedAt = 0) {
  return RunRecord{.name = "Run " + summons,
                   .summons = summons,
                   .app = "github",
                   .ref = "acme/web#" + summons,
                   .tool = "claude",
                   .sessionId = "session-" + summons,
                   .cwd = "/work/" + summons,
                   .startedAt = startedAt,
                   .finishedAt = finishedAt,
                   .outcome = Outcome::done};
}

// Leaves missing and unpaired at their defaults, so the app has no problem until a test gives it
// one.
AppState app(std::string agent, bool connected = true) {
  return AppState{.agent = std::move(agent), .connected = connected};
}

// The map orders its keys by bytes, whatever order a test lists them in.
ListenerState listener(std::map<std::string, AppState> apps, std::vector<RunState> runs = {}) {
  return ListenerState{.pid = 4242,
                       .startedAt = 1,
                       .updatedAt = 2,
                       .apps = std::move(apps),
                       .runs = std::move(runs)};
}

// Defaults to no records and not paused, so a test names only what its rule depends on.
VeskSnapshot build(const std::optional<ListenerState>& state, bool alive,
                   const std::vector<RunRecord>& records = {}, bool paused = false) {
  return VeskSnapshot::build(state, alive, records, paused, kNow, kUtc);
}

TEST(VeskSnapshotBuild, ShowsALiveListenerInFull) {
  AppState claudeMissing = app("claude", false);
  claudeMissing.missing = "claude";
  AppState noTool = app("codex");
  noTool.missing = "no tool";
  ListenerState state = listener({{"b.example/claude", app("claude")},
                                  {"a.example/claude", claudeMissing},
                                  {"a.example/codex", noTool}},
                                 {run("late", 3000), run("asked", 1000, 5000),
                                  run("asked-first", 2000, 4000), run("early", 1000)});
  std::vector<RunRecord> records = {record("today", ms(kToday) + 1)};

  // a.example has two keys but appears once in each list. It counts as connected although its
  // claude app isn't, because its codex app is. Waiting goes by when the wait began, 4000 before
  // 5000, although that run started later. The glyph counts 2 waiting and 2 running runs, hence 4.
  VeskSnapshot expected{
      .listening = true,
      .paused = false,
      .appsConnected = {"a.example", "b.example"},
      .appsPaired = {"a.example", "b.example"},
      .problems = {{.domain = "a.example", .agent = "claude", .why = "claude isn't installed"},
                   {.domain = "a.example", .agent = "codex", .why = "no tool here runs it"}},
      .waiting = {run("asked-first", 2000, 4000), run("asked", 1000, 5000)},
      .running = {run("early", 1000), run("late", 3000)},
      .earlier = records,
      .glyph = Glyph::needsYou(4)};
  EXPECT_EQ(build(state, true, records), expected);
  // Two problems of one domain stay apart by their agent.
  EXPECT_EQ(expected.problems[0].id(), "a.example\u00B7claude");
  EXPECT_EQ(expected.problems[1].id(), "a.example\u00B7codex");
}

TEST(VeskSnapshotBuild, WithoutALiveListenerShowsOnlyAppsProblemsAndEarlier) {
  AppState unpaired = app("claude");
  unpaired.unpaired = true;
  // The app is connected and the run is waiting, so both would show if the listener were alive.
  ListenerState state = listener({{"a.example/claude", unpaired}}, {run("r", 1000, 2000)});
  std::vector<RunRecord> records = {record("today", ms(kToday))};

  // What describes a live process is gone: listening, connected apps and runs. What stays true
  // without it remains: the pairing, its problem and the earlier runs.
  VeskSnapshot down{.paused = true,
                    .appsPaired = {"a.example"},
                    .problems = {{.domain = "a.example",
                                  .agent = "claude",
                                  .why = "refused this Mac: pair it again"}},
                    .earlier = records,
                    .glyph = Glyph::cantReach()};
  EXPECT_EQ(build(state, false, records, true), down);

  // Without a state no apps are known either, and a listener said to be alive makes no difference.
  VeskSnapshot absent{.paused = true, .earlier = records, .glyph = Glyph::cantReach()};
  EXPECT_EQ(build(std::nullopt, true, records, true), absent);
  EXPECT_EQ(build(std::nullopt, false, records, true), absent);
}

TEST(VeskSnapshotBuild, GivesEachAppAtMostOneProblem) {
  struct Case {
    bool unpaired;
    std::optional<std::string> missing;
    std::optional<std::string> why;
  };
  // A refused pairing comes before a missing tool. Only the exact text "no tool" has a message of
  // its own; another case or a trailing space makes it an ordinary tool name. An empty name still
  // counts as missing, unlike nullopt.
  for (const Case& c : {
           Case{true, "claude", "refused this Mac: pair it again"},
           Case{true, std::nullopt, "refused this Mac: pair it again"},
           Case{false, "no tool", "no tool here runs it"},
           Case{false, "No tool", "No tool isn't installed"},
           Case{false, "no tool ", "no tool  isn't installed"},
           Case{false, "claude", "claude isn't installed"},
           Case{false, "", " isn't installed"},
           Case{false, std::nullopt, std::nullopt},
       }) {
    SCOPED_TRACE(c.missing.value_or("(none)"));
    AppState state = app("claude");
    state.unpaired = c.unpaired;
    state.missing = c.missing;
    std::vector<VeskSnapshot::Problem> expected;
    if (c.why) expected.push_back({.domain = "a.example", .agent = "claude", .why = *c.why});
    EXPECT_EQ(build(listener({{"a.example/claude", state}}), true).problems, expected);
  }
}

TEST(VeskSnapshotBuild, TakesTheDomainFromTheFirstPieceOfTheKey) {
  struct Case {
    std::string key;
    std::string domain;
  };
  // Empty pieces are skipped, so "//a.example//codex/" gives a.example. A key made of slashes
  // alone has no piece and stands for its own domain, as does the empty key.
  for (const Case& c : {Case{"a.example/claude", "a.example"}, Case{"/a/b", "a"},
                        Case{"a.example", "a.example"}, Case{"//a.example//codex/", "a.example"},
                        Case{"///", "///"}, Case{"/", "/"}, Case{"", ""}}) {
    SCOPED_TRACE(c.key);
    AppState broken = app("claude");
    broken.missing = "claude";
    VeskSnapshot snapshot = build(listener({{c.key, broken}}), true);
    EXPECT_EQ(snapshot.appsPaired, std::vector<std::string>{c.domain});
    EXPECT_EQ(snapshot.appsConnected, std::vector<std::string>{c.domain});
    // Asserted before the index below, which would otherwise read past an empty list.
    ASSERT_EQ(snapshot.problems.size(), 1u);
    EXPECT_EQ(snapshot.problems[0].domain, c.domain);
  }
}

// U+00E9 and "e" + U+0301 are the same text. In bytes "e..." sorts before "f", which sorts
// before U+00E9; as texts "f" comes first.
TEST(VeskSnapshotBuild, SortsKeysAndDropsRepeatedDomainsAsTextsNotBytes) {
  // Two spellings of one domain, under different agents, plus a neighbour on either side. The map
  // hands them over in byte order, so the expected order can come only from sorting them again as
  // texts.
  ListenerState state = listener({{"e\u0301z.example/claude", app("claude")},
                                  {"f.example/claude", app("claude", false)},
                                  {"\u00E9a.example/claude", app("claude")},
                                  {"\u00E9z.example/codex", app("codex")}});
  VeskSnapshot snapshot = build(state, true);
  // Of the two equal domains the spelling of the first key is kept: with the domains equal, claude
  // sorts before codex, and that key has the decomposed form. f.example is paired but not
  // connected, so the next list lacks it.
  EXPECT_EQ(snapshot.appsPaired,
            (std::vector<std::string>{"f.example", "\u00E9a.example", "e\u0301z.example"}));
  EXPECT_EQ(snapshot.appsConnected,
            (std::vector<std::string>{"\u00E9a.example", "e\u0301z.example"}));
}

TEST(VeskSnapshotBuild, OrdersRunsByStartAndWaitsByWhenTheyBegan) {
  RunState twin = run("twin", 1000);  // shares its id with "twin" below
  twin.ref = "the other twin";
  // The infinities must take their places as ordinary numbers, and NaN needs a rule of its own,
  // since every < with it is false and a plain comparison would give the sort no valid order.
  ListenerState state = listener(
      {}, {run("b", 2000), run("nan", kNaN), run("twin", 1000), twin, run("first", -kInfinity),
           run("wait-nan", 5, kNaN), run("wait-inf", 6, kInfinity), run("wait-late", 7, 100),
           run("wait-early-start", 0, 100), run("wait-minus-inf", 8, -kInfinity)});
  VeskSnapshot snapshot = build(state, true);
  // Compared by ref: a run that carries NaN is not equal even to itself.
  auto refs = [](const std::vector<RunState>& runs) {
    std::vector<std::string> listed;
    for (const RunState& r : runs) listed.push_back(r.ref);
    return listed;
  };
  // Equal keys keep their order; NaN sorts after every number.
  EXPECT_EQ(refs(snapshot.running), refs({run("first", -kInfinity), run("twin", 1000), twin,
                                          run("b", 2000), run("nan", kNaN)}));
  // Two waits began at 100; the one whose run started at 0 comes before the one started at 7,
  // although it was listed after it. The start times given here don't matter, as only the refs are
  // compared.
  EXPECT_EQ(refs(snapshot.waiting),
            refs({run("wait-minus-inf", 0), run("wait-early-start", 0), run("wait-late", 0),
                  run("wait-inf", 0), run("wait-nan", 0)}));
  // Five running and five waiting, the twins counted separately.
  EXPECT_EQ(snapshot.glyph, Glyph::needsYou(10));
}

TEST(VeskSnapshotBuild, PicksTheGlyphByTheFirstRuleThatApplies) {
  struct Case {
    std::string_view name;
    bool alive;
    bool paused;
    int waiting;
    int running;
    bool problem;
    Glyph glyph;
  };
  // The rows pin down the order of the rules: not alive, then waiting, then paused, then running,
  // then a problem, then plain listening. So a problem changes the glyph only when nothing runs
  // and nothing is paused. needsYou counts all runs: 1 waiting and 2 running give 3.
  for (const Case& c : {
           Case{"down", false, false, 1, 1, false, Glyph::cantReach()},
           Case{"waiting while paused", true, true, 1, 2, false, Glyph::needsYou(3)},
           Case{"waiting with a problem", true, false, 1, 0, true, Glyph::needsYou(1)},
           Case{"paused with runs", true, true, 0, 2, false, Glyph::paused()},
           Case{"paused and idle with a problem", true, true, 0, 0, true, Glyph::paused()},
           Case{"idle", true, false, 0, 0, false, Glyph::listening()},
           Case{"idle with a problem", true, false, 0, 0, true, Glyph::cantReach()},
           Case{"running with a problem", true, false, 0, 3, true, Glyph::running(3)},
       }) {
    SCOPED_TRACE(c.name);
    std::vector<RunState> runs;
    for (int i = 0; i < c.waiting; ++i) runs.push_back(run("w" + std::to_string(i), i, 50));
    for (int i = 0; i < c.running; ++i) runs.push_back(run("r" + std::to_string(i), i));
    AppState state = app("claude");
    if (c.problem) state.missing = "claude";
    EXPECT_EQ(build(listener({{"a.example/claude", state}}, runs), c.alive, {}, c.paused).glyph,
              c.glyph);
  }
}

TEST(VeskSnapshotBuild, EarlierHoldsTheFiveLatestOfToday) {
  std::vector<RunRecord> records = {
      record("ten", ms(utc(2025, 6, 17, 10))),
      record("yesterday-late", ms(kToday) - 1),
      record("midnight", ms(kToday)),
      record("noon", ms(utc(2025, 6, 17, 12))),
      record("unfinished", std::nullopt),
      record("noon-again", ms(utc(2025, 6, 17, 12))),
      record("tomorrow", ms(utc(2025, 6, 18, 9))),
      // Finished before it started: only the finish counts.
      record("eight", ms(utc(2025, 6, 17, 8)), ms(utc(2025, 6, 17, 9))),
      record("yesterday", ms(utc(2025, 6, 16, 12))),
  };
  // Latest finish first, and the two noon records keep the order they came in. Midnight belongs to
  // today as well but is the sixth, so it falls off the end.
  std::vector<RunRecord> expected = {records[6], records[3], records[5], records[0], records[7]};
  EXPECT_EQ(build(std::nullopt, false, records).earlier, expected);
}

TEST(VeskSnapshotBuild, EarlierCountsFromTheStartOfTodayWithNoUpperBound) {
  struct Case {
    std::string_view name;
    std::optional<double> finishedAt;
    bool today;
  };
  // The start of today is included, and 0.001 ms earlier is not; a double of this size still tells
  // the two apart. Nothing is too late, not even 1e300, which no 64-bit count of milliseconds
  // could hold. NaN fails the comparison and is left out like a missing finish.
  for (const Case& c : {
           Case{"start of today", ms(kToday), true},
           Case{"just before", ms(kToday) - 0.001, false},
           Case{"now", ms(kNow), true},
           Case{"next year", ms(utc(2026, 6, 17)), true},
           Case{"infinity", kInfinity, true},
           Case{"1e300", 1e300, true},
           Case{"minus infinity", -kInfinity, false},
           Case{"NaN", kNaN, false},
           Case{"none", std::nullopt, false},
       }) {
    SCOPED_TRACE(c.name);
    std::vector<RunRecord> records = {record("r", c.finishedAt)};
    EXPECT_EQ(build(std::nullopt, false, records).earlier,
              c.today ? records : std::vector<RunRecord>{});
  }
}

TEST(VeskSnapshotBuild, TodayBeginsInTheCalendarsZone) {
  // 2025-06-15 03:00 UTC is still 2025-06-14, 23:00 in New York.
  Instant now = utc(2025, 6, 15, 3);
  // Finished at 08:00 in New York on the 14th. There the day began at 04:00 UTC on the 14th, so
  // the record is from today; in UTC the 15th has already begun, so it isn't.
  std::vector<RunRecord> records = {record("r", ms(utc(2025, 6, 14, 12)))};
  Calendar newYork = Calendar::named("America/New_York").value();
  EXPECT_EQ(VeskSnapshot::build(std::nullopt, false, records, false, now, newYork).earlier,
            records);
  EXPECT_EQ(VeskSnapshot::build(std::nullopt, false, records, false, now, kUtc).earlier,
            std::vector<RunRecord>{});
}

}  // namespace
}  // namespace vesk
