/*
 * Checks how a run becomes an entry for display, and which texts and links that entry then gives.
 * Entries come from a run in progress, from the record of an ended run, or are built field by
 * field where a check needs just a few of them. Times go in as milliseconds since 1970 and become
 * instants through Format::date. Most detail checks go through expectDetails, which hands in a
 * fixed present, locale and calendar, so their texts don't depend on the machine; the last one
 * leaves locale and zone to the environment.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "VeskKit/Format.hpp"
#include "VeskKit/RunEntry.hpp"
#include "tests/Printers.hpp"
#include "tests/TimeTesting.hpp"

namespace vesk {
namespace {

using testing::utc;

// Comparisons with < and > are both false for this value, so clamping by them alone would let it
// through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Milliseconds since 1970 of a UTC date and time.
double ms(Instant instant) { return testing::seconds(instant) * 1000; }

const Locale kEnglish{"en_US"};
const Calendar kUtc = Calendar::named("UTC").value();
// Runs without a finish are measured up to this instant: from 13:41 to 15:00 is 79 minutes,
// written as 1 h 19 min.
const Instant kNow = utc(2026, 3, 4, 15, 0);

// The detail line of an entry with these times, in en_US and UTC, seen at kNow.
struct DetailCase {
  RunEntry::Status status;
  double startedAt = 0;                // ms
  // Empty means no finish at all, which is not the same as a finish at 0.
  std::optional<double> finishedAt{};  // ms
  // The whole expected text, which also names the case when it fails.
  std::string_view detail;
};

// Sets the times and the status alone and leaves the entry's other fields at their defaults.
// Locale and calendar are passed in rather than taken from the environment.
void expectDetails(std::initializer_list<DetailCase> cases) {
  for (const DetailCase& c : cases) {
    SCOPED_TRACE(c.detail);
    RunEntry entry{
        .startedAt = Format::date(c.startedAt),
        .finishedAt = c.finishedAt ? std::optional(Format::date(*c.finishedAt)) : std::nullopt,
        .status = c.status};
    EXPECT_EQ(entry.detail(kNow, kEnglish, kUtc), c.detail);
  }
}

TEST(RunEntryFromRun, TakesTheRunInProgress) {
  // Neither a name nor a summons is given, so the ref has to serve both as the entry's name and in
  // its id.
  RunState waiting{.app = "github",
                   .ref = "acme/web#12",
                   .sessionId = "sess",
                   .cwd = "/w",
                   .startedAt = 1000,
                   .tool = "cursor",
                   .name = std::nullopt,
                   .summons = std::nullopt,
                   .waiting = Waiting{.since = 2000, .what = "review"},
                   .url = "https://x",
                   .herdr = false};
  // The id joins the ref, a middle dot and the start as a decimal number, so 1000 is written
  // 1000.0. The tool's text becomes its enum value, and the wait goes whole into the status.
  EXPECT_EQ(RunEntry::fromRun(waiting),
            (RunEntry{.id = "acme/web#12\u00B71000.0",
                      .name = "acme/web#12",
                      .summons = std::nullopt,
                      .app = "github",
                      .ref = "acme/web#12",
                      .tool = AgentTool::cursor,
                      .sessionId = "sess",
                      .cwd = "/w",
                      .startedAt = Format::date(1000),
                      .finishedAt = std::nullopt,
                      .status = RunEntry::Status::waiting({.since = 2000, .what = "review"}),
                      .url = "https://x",
                      .herdr = false}));

  // Changes three fields of a copy, so that the differences below come from the name, the summons
  // and the missing wait.
  RunState running = waiting;
  running.name = "Fix";
  running.summons = "s1";
  running.waiting = std::nullopt;
  RunEntry entry = RunEntry::fromRun(running);
  // A summons takes the ref's place in the id; the part after the dot stays as it was.
  EXPECT_EQ(entry.id, "s1\u00B71000.0");
  EXPECT_EQ(entry.name, "Fix");
  EXPECT_EQ(entry.status, RunEntry::Status::running());
}

TEST(RunEntryFromRecord, TakesTheOutcomeAsStatus) {
  struct Case {
    std::optional<Outcome> outcome;
    RunEntry::Status status;
  };
  // A record without an outcome is unfinished even though it has a finish time: finishedAt is
  // 61000 in all three cases.
  for (const Case& c : {Case{Outcome::done, RunEntry::Status::done()},
                        Case{Outcome::failed, RunEntry::Status::failed()},
                        Case{std::nullopt, RunEntry::Status::unfinished()}}) {
    SCOPED_TRACE(::testing::PrintToString(c.status));
    RunRecord source{.name = "Fix the login",
                     .summons = "s1",
                     .app = "github",
                     .ref = "acme/web#12",
                     .tool = "codex",
                     .sessionId = "sess",
                     .cwd = "/w",
                     .startedAt = 1000,
                     .finishedAt = 61000,
                     .outcome = c.outcome,
                     .url = "https://x",
                     .herdr = true};
    EXPECT_EQ(RunEntry::fromRecord(source), (RunEntry{.id = "s1\u00B71000.0",
                                                      .name = "Fix the login",
                                                      .summons = "s1",
                                                      .app = "github",
                                                      .ref = "acme/web#12",
                                                      .tool = AgentTool::codex,
                                                      .sessionId = "sess",
                                                      .cwd = "/w",
                                                      .startedAt = Format::date(1000),
                                                      .finishedAt = Format::date(61000),
                                                      .status = c.status,
                                                      .url = "https://x",
                                                      .herdr = true}));
  }
  // An outcome alone doesn't make up a finish time: a record that gives none leads to an entry
  // without one.
  EXPECT_EQ(RunEntry::fromRecord(RunRecord{.outcome = Outcome::done}).finishedAt, std::nullopt);
}

TEST(RunEntry, HeadlineAndFlagsFollowTheStatus) {
  struct Case {
    RunEntry::Status status;
    std::optional<bool> herdr;
    std::string_view headline;
    bool live;
    std::optional<bool> flag;
  };
  // The flag follows herdr just while the run is running, and is then empty when herdr is empty. A
  // waiting run gives true even with herdr false, and an ended one gives false even with herdr
  // true.
  for (const Case& c : {
           Case{RunEntry::Status::waiting({}), false, "Waiting on you: acme/web#12", true, true},
           Case{RunEntry::Status::running(), true, "On it: acme/web#12", true, true},
           Case{RunEntry::Status::running(), false, "On it: acme/web#12", true, false},
           Case{RunEntry::Status::running(), std::nullopt, "On it: acme/web#12", true,
                std::nullopt},
           Case{RunEntry::Status::done(), true, "Done: acme/web#12", false, false},
           Case{RunEntry::Status::failed(), true, "Couldn't finish acme/web#12", false, false},
           Case{RunEntry::Status::unfinished(), std::nullopt, "Unfinished: acme/web#12", false,
                false},
       }) {
    SCOPED_TRACE(c.headline);
    RunEntry entry{.ref = "acme/web#12", .status = c.status, .herdr = c.herdr};
    EXPECT_EQ(entry.headline(), c.headline);
    EXPECT_EQ(entry.isLive(), c.live);
    EXPECT_EQ(entry.liveFlag(), c.flag);
  }
}

// A link is an absolute URI in RFC 3986 syntax whose scheme is exactly http or https.
TEST(RunEntryLink, KeepsOnlyWellFormedHttpAndHttpsAddresses) {
  struct Case {
    std::optional<std::string> url;
    bool kept;
  };
  // The kept addresses include bracketed IPv6 and future-version hosts, and an https address with
  // a path but no host. The scheme is compared by case, so HTTPS and Http are refused. Other
  // refusals turn on one detail: %4 lacks its second hex digit, 1:2:3:4:5:6:7:8:9 has nine groups
  // where eight fit, 256 is too large for an IPv4 part, and a second @ or # has no place in the
  // syntax.
  for (const Case& c : {
           Case{"https://github.com/acme/web/pull/12", true},
           Case{"http://localhost:8080/runs?id=a%2Fb&x=1#top", true},
           Case{"https://user:pw@example.com/", true},
           Case{"https://[::1]:443/x", true},
           Case{"https://[2001:db8::ffff:192.0.2.1]/", true},
           Case{"https://[v7.x:y]/", true},
           Case{"https://192.0.2.1/a/../b", true},
           Case{"https:relative/path", true},
           Case{std::nullopt, false},
           Case{"", false},
           Case{"ftp://example.com/file", false},
           Case{"HTTPS://example.com/", false},
           Case{"Http://example.com/", false},
           Case{"javascript:alert(1)", false},
           Case{"//example.com/no-scheme", false},
           Case{"example.com/no-scheme", false},
           Case{":https", false},
           Case{"https://exa mple.com/", false},
           Case{"https://example.com/a b", false},
           Case{" https://example.com/", false},
           Case{"https://example.com/\n", false},
           Case{"https://ex\u00E4mple.com/", false},
           Case{"https://example.com/%zz", false},
           Case{"https://example.com/%4", false},
           Case{"https://example.com:80a/", false},
           Case{"https://a@b@c/", false},
           Case{"https://[::1/", false},
           Case{"https://[1:2:3:4:5:6:7:8:9]/", false},
           Case{"https://[1::2::3]/", false},
           Case{"https://[::ffff:1.2.3.256]/", false},
           Case{"https://[::1]x/", false},
           Case{"https://example.com/a#b#c", false},
           Case{"https://example.com/<script>", false},
       }) {
    SCOPED_TRACE(c.url.value_or("(none)"));
    RunEntry entry{.url = c.url};
    // A kept address comes back exactly as given: the dot segments in /a/../b are not resolved.
    EXPECT_EQ(entry.link(), c.kept ? c.url : std::nullopt);
  }
}

TEST(RunEntryStepsFile, NamesTheProgressFileOnlyWithASummons) {
  VeskPaths paths{.home = "/data"};
  RunEntry entry{.summons = "s1", .app = "github/acme"};
  // The expected path comes from paths.steps itself, so this pins which app and summons are passed
  // on, slash included, and not how the path is laid out.
  EXPECT_EQ(entry.stepsFile(paths), paths.steps("github/acme", "s1"));
  entry.summons = std::nullopt;
  EXPECT_EQ(entry.stepsFile(paths), std::nullopt);
}

TEST(RunEntryDetail, WritesTimesAndDurations) {
  using Status = RunEntry::Status;
  // 13:41 UTC, which is 1:41 PM in the expected texts.
  double start = ms(utc(2026, 3, 4, 13, 41));
  // Durations are cut down to whole minutes: 125 s is 2 min, and 59 s is under a minute. A finish
  // an hour before the start still shows its own clock time, 12:41 PM, but no negative duration. A
  // waiting run shows when the wait began, not the run.
  expectDetails({
      {Status::waiting({.since = ms(utc(2026, 3, 4, 14, 5)), .what = ""}), start, std::nullopt,
       "Waiting on you since 2:05 PM"},
      {Status::running(), start, std::nullopt, "On it for 1 h 19 min"},
      {Status::done(), start, start + 125'000, "Done at 1:43 PM, after 2 min"},
      // No finish: the start's clock time, and the duration up to now.
      {Status::done(), start, std::nullopt, "Done at 1:41 PM, after 1 h 19 min"},
      {Status::failed(), start, start + 59'000,
       "Couldn't finish, at 1:41 PM, after under a minute"},
      {Status::failed(), start, start - 3'600'000,
       "Couldn't finish, at 12:41 PM, after under a minute"},
      {Status::unfinished(), start, std::nullopt, "Vesk stopped listening before it finished"},
  });
}

// Time stamps far beyond any calendar must give defined texts: the calendar's bounds for
// clock times, the largest 64-bit minute count for durations. The sanitizer build runs these.
TEST(RunEntryDetail, ClampsTimeStampsBeyondTheCalendar) {
  using Status = RunEntry::Status;
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // The largest 64-bit count, 9223372036854775807 minutes, divided by 60 gives 153722867280912930
  // hours and 7 minutes. A span that runs backwards gives under a minute, as does one with NaN at
  // either end.
  expectDetails({
      {Status::done(), -1e300, 1e300, "Done at 11:59 PM, after 153722867280912930 h 7 min"},
      {Status::failed(), 1e300, -1e300, "Couldn't finish, at 12:00 AM, after under a minute"},
      {Status::running(), -1e300, std::nullopt, "On it for 153722867280912930 h 7 min"},
      {Status::running(), 1e300, std::nullopt, "On it for under a minute"},
      {Status::done(), kNaN, std::nullopt, "Done at 12:00 AM, after under a minute"},
      {Status::done(), 0, kNaN, "Done at 12:00 AM, after under a minute"},
      {Status::waiting({.since = 1e300, .what = ""}), 0, std::nullopt,
       "Waiting on you since 11:59 PM"},
      {Status::waiting({.since = -kInfinity, .what = ""}), 0, std::nullopt,
       "Waiting on you since 12:00 AM"},
  });
}

// With only the present passed in, 14:05 UTC shows as 23:05: Tokyo is nine hours ahead, and the
// German locale writes a 24-hour clock. The words around the time stay English.
TEST(RunEntryDetail, UsesTheCurrentLocaleAndZone) {
  RunEntry entry{.startedAt = utc(2026, 3, 4, 13, 41),
                 .finishedAt = utc(2026, 3, 4, 14, 5),
                 .status = RunEntry::Status::done()};
  // LC_ALL outranks the other locale variables. The instants above don't depend on a zone, so they
  // can be made before this takes effect.
  testing::ScopedEnvironment environment{
      {"TZ", "Asia/Tokyo"}, {"LC_ALL", "de_DE.UTF-8"}, {"LC_TIME", nullptr}, {"LANG", nullptr}};
  EXPECT_EQ(entry.detail(kNow), "Done at 23:05, after 24 min");
}

}  // namespace
}  // namespace vesk
