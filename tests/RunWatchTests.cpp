#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "VeskKit/RunWatch.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "tests/Printers.hpp"
#include "tests/TempDir.hpp"

namespace vesk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

RunState run(std::string summons, std::optional<double> waitingSince = {}) {
  std::optional<Waiting> waiting;
  if (waitingSince) waiting = Waiting{.since = *waitingSince, .what = "approve the plan"};
  return RunState{.app = "github",
                  .ref = "acme/web#" + summons,
                  .sessionId = "session",
                  .cwd = "/work",
                  .startedAt = 1000,
                  .summons = summons,
                  .waiting = waiting};
}

RunRecord record(std::string summons, std::optional<Outcome> outcome) {
  return RunRecord{.name = "Run " + summons,
                   .summons = summons,
                   .app = "github",
                   .ref = "acme/web#" + summons,
                   .tool = "claude",
                   .sessionId = "session",
                   .cwd = "/work",
                   .startedAt = 1000,
                   .finishedAt = outcome ? std::optional<double>(9000) : std::nullopt,
                   .outcome = outcome};
}

ListenerState listener(std::vector<RunState> runs) {
  return ListenerState{.pid = 4242, .startedAt = 1, .updatedAt = 2, .runs = std::move(runs)};
}

// The id a run of this file has: summons, "·", its start.
std::string idOf(std::string_view summons) { return std::string(summons) + "\u00B7" + "1000.0"; }

// A watch that has seen these waits and no ended records.
RunWatch watching(std::initializer_list<std::pair<std::string, double>> waits) {
  RunWatch watch;
  for (const auto& [summons, since] : waits) watch.waiting.emplace(idOf(summons), since);
  return watch;
}

TEST(RunWatchLook, FirstLookRemembersWhatIsThereAndAnnouncesNothing) {
  ListenerState state = listener({run("a", 10), run("b"), run("c", 20), run("d", 30)});
  std::vector<RunRecord> records = {record("x", Outcome::done), record("y", std::nullopt),
                                    record("z", Outcome::failed)};
  auto [watch, events] = RunWatch::look(std::nullopt, state, true, records);
  RunWatch expected = watching({{"a", 10}, {"c", 20}, {"d", 30}});
  expected.ended = {idOf("x"), idOf("z")};
  EXPECT_EQ(watch, expected);
  EXPECT_EQ(events, std::vector<RunEvent>{});
}

TEST(RunWatchLook, AnnouncesAWaitOnceAndANewWaitAgain) {
  struct Case {
    std::string_view name;
    std::optional<double> before;  // the stored since, or no wait stored
    double now;
    bool announced;
  };
  for (const Case& c : {
           Case{"new wait", std::nullopt, 100, true},
           Case{"same wait", 100, 100, false},
           Case{"another wait", 100, 200, true},
           Case{"infinite both times", kInfinity, kInfinity, false},
           // NaN equals nothing, not even itself: such a wait counts as new at every look.
           Case{"NaN stored", kNaN, 100, true},
           Case{"NaN now", 100, kNaN, true},
           Case{"NaN both times", kNaN, kNaN, true},
       }) {
    SCOPED_TRACE(c.name);
    RunWatch previous = c.before ? watching({{"a", *c.before}}) : RunWatch{};
    auto [watch, events] = RunWatch::look(previous, listener({run("a", c.now)}), true, {});
    // Compared by id: a run that carries NaN is not equal even to itself.
    ASSERT_EQ(events.size(), c.announced ? 1u : 0u);
    if (c.announced) {
      auto* waiting = std::get_if<RunEvent::Waiting>(&events[0].kind);
      ASSERT_NE(waiting, nullptr);
      EXPECT_EQ(waiting->run.id(), idOf("a"));
    }
    ASSERT_EQ(watch.waiting.size(), 1u);
    EXPECT_EQ(watch.waiting.begin()->first, idOf("a"));
  }
}

// Ended waits follow every new wait, in ascending id order as texts: "e" + U+0301 is the text
// U+00E9, which comes after "z", although its bytes come before "f".
TEST(RunWatchLook, EndsWaitsAfterNewWaitsInIdOrderAndEndedRecordsLast) {
  RunWatch previous = watching({{"e\u0301z", 1}, {"z", 1}, {"f", 1}, {"\u00E9a", 1}, {"kept", 5}});
  ListenerState state = listener({run("z"), run("new", 7), run("kept", 5)});
  auto [watch, events] =
      RunWatch::look(previous, state, true, std::vector<RunRecord>{record("old", Outcome::failed)});
  EXPECT_EQ(events, (std::vector<RunEvent>{
                        RunEvent::waiting(run("new", 7)),
                        RunEvent::goesOn(idOf("f")),
                        RunEvent::goesOn(idOf("z")),
                        RunEvent::goesOn(idOf("\u00E9a")),
                        RunEvent::goesOn(idOf("e\u0301z")),
                        RunEvent::failed(record("old", Outcome::failed)),
                    }));
  EXPECT_EQ(watch.waiting, watching({{"new", 7}, {"kept", 5}}).waiting);
}

TEST(RunWatchLook, AListenerThatIsDownNeitherStartsNorEndsWaits) {
  RunWatch previous = watching({{"a", 10}});
  ListenerState state = listener({run("b", 20)});
  auto [kept, downEvents] =
      RunWatch::look(previous, state, false, std::vector<RunRecord>{record("a", Outcome::done)});
  EXPECT_EQ(downEvents, std::vector<RunEvent>{RunEvent::done(record("a", Outcome::done))});
  EXPECT_EQ(kept.waiting, previous.waiting);
  // Down from the first look on: no waits at all.
  EXPECT_EQ(RunWatch::look(std::nullopt, state, false, {}).first, RunWatch{});

  // Alive without a readable state: every wait ends.
  RunWatch two = watching({{"b", 1}, {"a", 10}});
  auto [cleared, upEvents] = RunWatch::look(two, std::nullopt, true, {});
  EXPECT_EQ(upEvents,
            (std::vector<RunEvent>{RunEvent::goesOn(idOf("a")), RunEvent::goesOn(idOf("b"))}));
  EXPECT_EQ(cleared.waiting, RunWatch{}.waiting);
}

TEST(RunWatchLook, AnnouncesARecordWhenItGetsItsOutcomeAndNeverAgain) {
  RunWatch watch = RunWatch::look(std::nullopt, std::nullopt, true, {}).first;
  struct Step {
    std::vector<RunRecord> records;
    std::vector<RunEvent> events;
  };
  int look = 0;
  for (const Step& step : {
           Step{{record("a", std::nullopt), record("b", std::nullopt)}, {}},
           Step{{record("a", Outcome::done), record("b", std::nullopt)},
                {RunEvent::done(record("a", Outcome::done))}},
           Step{{record("a", Outcome::done), record("b", Outcome::failed)},
                {RunEvent::failed(record("b", Outcome::failed))}},
           // A record that changes its outcome, or vanishes and comes back, stays ended.
           Step{{record("a", Outcome::failed)}, {}},
           Step{{}, {}},
           Step{{record("b", Outcome::done), record("a", Outcome::done)}, {}},
           // Listed twice in one file: one run, announced once.
           Step{{record("c", Outcome::done), record("c", Outcome::failed)},
                {RunEvent::done(record("c", Outcome::done))}},
       }) {
    SCOPED_TRACE(++look);
    auto [next, events] = RunWatch::look(std::move(watch), std::nullopt, true, step.records);
    EXPECT_EQ(events, step.events);
    watch = std::move(next);
  }
}

// A runs.json caught mid-write reads as no records; the good read after it must not announce
// every finished run again.
TEST(RunWatchLook, KeepsEndedRunsAcrossATornRead) {
  testing::TempDir home;
  VeskPaths paths{.home = home.path()};
  auto runsJson = [](int count) {
    std::string json = "[";
    for (int i = 0; i < count; ++i) {
      Outcome outcome = i % 7 == 0 ? Outcome::failed : Outcome::done;
      json += (i == 0 ? "" : ",") + record("r" + std::to_string(i), outcome).encode();
    }
    return json + "]";
  };
  std::string full = runsJson(300);
  home.write("runs.json", full);
  ASSERT_EQ(VeskFiles::runs(paths).size(), 300u);
  RunWatch watch = RunWatch::look(std::nullopt, std::nullopt, true, VeskFiles::runs(paths)).first;

  for (std::string_view torn : {std::string_view(full).substr(0, full.size() / 2),
                                std::string_view(""), std::string_view(full)}) {
    home.write("runs.json", torn);
    auto [next, events] =
        RunWatch::look(std::move(watch), std::nullopt, true, VeskFiles::runs(paths));
    EXPECT_EQ(events, std::vector<RunEvent>{}) << torn.size() << " bytes";
    watch = std::move(next);
  }
  EXPECT_EQ(watch.ended.size(), 300u);

  // What is new after the torn read is still announced.
  home.write("runs.json", runsJson(301));
  EXPECT_EQ(RunWatch::look(watch, std::nullopt, true, VeskFiles::runs(paths)).second,
            std::vector<RunEvent>{RunEvent::done(record("r300", Outcome::done))});
}

// Runs that share an id are one run to the watch: the first in file order gives the wait, so
// that the others are not announced again at every look.
TEST(RunWatchLook, TheFirstRunOfAnIdStandsForAll) {
  RunState first = run("a", 1);
  RunState second = run("a", 2);
  second.ref = "a copy";
  ListenerState both = listener({first, second});
  auto [watch, firstEvents] = RunWatch::look(watching({}), both, true, {});
  EXPECT_EQ(firstEvents, std::vector<RunEvent>{RunEvent::waiting(first)});
  EXPECT_EQ(watch.waiting, watching({{"a", 1}}).waiting);

  EXPECT_EQ(RunWatch::look(watch, both, true, {}).second, std::vector<RunEvent>{});
  // The first one goes; the second is now the run of that id, with its own wait.
  EXPECT_EQ(RunWatch::look(watch, listener({second}), true, {}).second,
            std::vector<RunEvent>{RunEvent::waiting(second)});
}

// Run ids compare under canonical equivalence: a run spelt with a composed "é" at one look and
// a decomposed one at the next is the same run, neither a new wait nor an ended one, and its
// record ends once.
TEST(RunWatchLook, TakesCanonicallyEquivalentIdsForOneRun) {
  const std::string composed = "caf\u00E9";
  const std::string decomposed = "cafe\u0301";
  struct Case {
    std::string_view name;
    std::vector<std::string> spellings;  // one per look, the first look first
  };
  for (const Case& c : {
           Case{"composed first", {composed, decomposed, composed, decomposed}},
           Case{"decomposed first", {decomposed, composed, decomposed}},
       }) {
    SCOPED_TRACE(c.name);
    std::optional<RunWatch> watch;
    int look = 0;
    for (const std::string& spelling : c.spellings) {
      SCOPED_TRACE(++look);
      auto [next, events] = RunWatch::look(std::move(watch), listener({run(spelling, 5)}), true,
                                           std::vector<RunRecord>{record(spelling, Outcome::done)});
      EXPECT_EQ(events, std::vector<RunEvent>{});
      watch = std::move(next);
    }
    EXPECT_EQ(watch->waiting, watching({{composed, 5}}).waiting);
    EXPECT_EQ(watch->ended, std::unordered_set<std::string>{idOf(composed)});
    // When the run stops waiting, the id of its goesOn is the NFC form.
    EXPECT_EQ(RunWatch::look(watch, listener({}), true, {}).second,
              std::vector<RunEvent>{RunEvent::goesOn(idOf(composed))});
  }

  // Both spellings in one state: the first in file order stands for the run.
  auto [watch, events] = RunWatch::look(
      RunWatch{}, listener({run(decomposed, 1), run(composed, 2)}), true,
      std::vector<RunRecord>{record(decomposed, Outcome::done), record(composed, Outcome::failed)});
  EXPECT_EQ(events, (std::vector<RunEvent>{RunEvent::waiting(run(decomposed, 1)),
                                           RunEvent::done(record(decomposed, Outcome::done))}));
  EXPECT_EQ(watch.waiting, watching({{composed, 1}}).waiting);
}

}  // namespace
}  // namespace vesk
