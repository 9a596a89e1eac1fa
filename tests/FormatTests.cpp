/*
 * Checks the texts that Format makes for people and shells: spans, ages, clock times, day titles,
 * paths, app names and resume commands, mostly as tables of input and exact output. Instants are
 * built from seconds held as doubles, so the tables can also carry NaN, infinities and values far
 * beyond any date. Locale, zone and the current time are passed in, which keeps the results
 * independent of the host; one test leaves out the zone to check that the host's is used. A
 * further test runs the locale texts on several threads and compares them with a run on one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "VeskKit/Format.hpp"
#include "tests/Printers.hpp"
#include "tests/TimeTesting.hpp"

namespace vesk {
namespace {

using testing::utc;

// Comparisons such as `<` and `>` are false for NaN, so a range check can let it through; the
// tables therefore list it apart from the infinities.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Seconds since 1970-01-01 00:00 UTC, with fractions.
Instant at(double seconds) { return Instant{std::chrono::duration<double>(seconds)}; }
Calendar zone(std::string_view id) { return Calendar::named(id).value(); }
const Locale kEnglish{"en_US"};
const Locale kGerman{"de_DE"};

TEST(FormatMinutes, WritesMinutesAndHours) {
  struct Case {
    std::int64_t n;
    std::string_view text;
  };
  // A part that is zero is left out (60 gives "1 h"), and hours are not gathered into days (6000
  // gives "100 h"). The largest 64-bit count, 9223372036854775807, is 153722867280912930 * 60 + 7,
  // hence its text.
  for (const Case& c :
       {Case{std::numeric_limits<std::int64_t>::min(), "under a minute"},
        Case{-5, "under a minute"}, Case{0, "under a minute"}, Case{1, "1 min"}, Case{59, "59 min"},
        Case{60, "1 h"}, Case{61, "1 h 1 min"}, Case{119, "1 h 59 min"}, Case{120, "2 h"},
        Case{125, "2 h 5 min"}, Case{6000, "100 h"},
        Case{std::numeric_limits<std::int64_t>::max(), "153722867280912930 h 7 min"}}) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(Format::minutes(c.n), c.text);
  }
}

// Spans too long for 64-bit minutes (from time stamps such as 1e300 ms) must not reach an
// undefined float-to-integer conversion; the sanitizer build runs these.
TEST(FormatDuration, CountsWholeMinutesClampedToTheIntegerRange) {
  struct Case {
    Instant start;
    Instant end;
    std::string_view text;
  };
  // Part minutes are cut off, not rounded: 59.9 s is still "under a minute", and 7500 s are 125
  // minutes, "2 h 5 min". A negative span, and one that is NaN (infinity minus infinity is too),
  // reads as "under a minute"; one that is too long gets the text of the largest 64-bit minute
  // count.
  for (const Case& c : {
           Case{at(1000), at(1059.9), "under a minute"},
           Case{at(1000), at(1060), "1 min"},
           Case{at(0), at(119), "1 min"},
           Case{at(0), at(3600), "1 h"},
           Case{at(0), at(7500), "2 h 5 min"},
           Case{at(100), at(0), "under a minute"},
           Case{at(kNaN), at(100), "under a minute"},
           Case{at(0), at(kNaN), "under a minute"},
           Case{at(kInfinity), at(kInfinity), "under a minute"},
           Case{at(0), at(kInfinity), "153722867280912930 h 7 min"},
           Case{at(kInfinity), at(0), "under a minute"},
           Case{Format::date(-1e300), Format::date(1e300), "153722867280912930 h 7 min"},
           Case{Format::date(0), Format::date(1e300), "153722867280912930 h 7 min"},
           Case{Format::date(1e300), Format::date(0), "under a minute"},
           // 2^63 minutes exactly is the first count beyond the range.
           Case{at(0), at(std::ldexp(60.0, 63)), "153722867280912930 h 7 min"},
       }) {
    SCOPED_TRACE(::testing::Message()
                 << testing::seconds(c.start) << " to " << testing::seconds(c.end));
    EXPECT_EQ(Format::duration(c.start, c.end), c.text);
  }
}

TEST(FormatAgo, SaysJustNowMinutesOrHours) {
  struct Case {
    double secondsAgo;
    std::string_view text;
  };
  // Only the largest unit is named, cut to whole numbers: 7199 s are 119 minutes and give "1 h
  // ago". Times in the future and NaN read as "just now". For 1e300 the count is first held to the
  // largest number of minutes and then divided by 60, which gives the same hours as in the
  // duration test.
  for (const Case& c : {Case{0, "just now"}, Case{59, "just now"}, Case{60, "1 min ago"},
                        Case{3599, "59 min ago"}, Case{3600, "1 h ago"}, Case{7199, "1 h ago"},
                        Case{3 * 86400, "72 h ago"}, Case{-600, "just now"}, Case{kNaN, "just now"},
                        Case{1e300, "153722867280912930 h ago"}, Case{-kInfinity, "just now"}}) {
    SCOPED_TRACE(c.secondsAgo);
    // Whole seconds of this size are exact in a double, so the steps from 59 to 60 and from 3599
    // to 3600 are not blurred by rounding.
    Instant now = at(1.7e9);
    EXPECT_EQ(Format::ago(now - std::chrono::duration<double>(c.secondsAgo), now), c.text);
  }
}

TEST(FormatClock, WritesTheLocaleShortTimeInTheZoneOfTheHostFiles) {
  struct Case {
    Locale locale;
    std::string_view zone;
    Instant instant;
    std::string_view text;
  };
  // 20:05 UTC is 15:05 in New York in March (five hours behind), 16:05 in July (four behind) and
  // 01:35 the next day in Kolkata (five and a half ahead). Seconds are dropped, so 59.9 doesn't
  // push the minute up. NaN formats as the instant zero, midnight in UTC, and infinity as the last
  // minute of a day.
  for (const Case& c : {
           // A plain space, not the narrow no-break space of the locale data.
           Case{kEnglish, "America/New_York", utc(2024, 3, 2, 20, 5), "3:05 PM"},
           Case{kGerman, "America/New_York", utc(2024, 3, 2, 20, 5), "15:05"},
           Case{kEnglish, "America/New_York", utc(2024, 7, 2, 20, 5, 59.9), "4:05 PM"},
           Case{kEnglish, "Asia/Kolkata", utc(2024, 3, 2, 20, 5), "1:35 AM"},
           Case{Locale{"ja_JP"}, "Asia/Tokyo", utc(2024, 3, 2, 20, 5), "5:05"},
           Case{Locale{"en_US_POSIX"}, "UTC", utc(2024, 3, 2, 0, 5), "12:05 AM"},
           // Ids that name no locale format as en_US_POSIX.
           Case{Locale{""}, "UTC", utc(2024, 3, 2, 0, 5), "12:05 AM"},
           Case{Locale{"a@b"}, "UTC", utc(2024, 3, 2, 0, 5), "12:05 AM"},
           // Mexico has kept standard time since 2023; the Unicode library's own zone data
           // still says 1:05 PM here.
           Case{kEnglish, "America/Mexico_City", utc(2024, 7, 1, 18, 5), "12:05 PM"},
           Case{kEnglish, "America/Mexico_City", utc(2022, 7, 1, 18, 5), "1:05 PM"},
           Case{kEnglish, "UTC", at(kNaN), "12:00 AM"},
           Case{kEnglish, "UTC", at(kInfinity), "11:59 PM"},
       }) {
    SCOPED_TRACE(::testing::Message()
                 << c.locale.id << " " << c.zone << " " << testing::seconds(c.instant));
    EXPECT_EQ(Format::clock(c.instant, c.locale, zone(c.zone)), c.text);
  }
}

TEST(FormatClock, FollowsTheHostZoneOnEachCall) {
  Instant instant = utc(2024, 3, 2, 15, 5);
  {
    // The inner block ends this setting before the next one begins. Without a calendar argument
    // the host's zone is used: 15:05 UTC is 00:05 in Tokyo and, with the second setting, 16:05 in
    // Berlin. A zone remembered from the first call would fail the second check.
    testing::ScopedEnvironment tz{{"TZ", "Asia/Tokyo"}};
    EXPECT_EQ(Format::clock(instant, kEnglish), "12:05 AM");
  }
  // TZ may also be written with a leading colon before the zone's name.
  testing::ScopedEnvironment tz{{"TZ", ":Europe/Berlin"}};
  EXPECT_EQ(Format::clock(instant, kEnglish), "4:05 PM");
}

// Formatters are kept per thread; no text may depend on what was formatted before, on which
// thread, or on how many threads format at once.
TEST(FormatLocaleTexts, AreTheSameOnAnyThreadInAnyOrder) {
  struct Job {
    Locale locale;
    Calendar calendar;
    Instant instant;
  };
  std::vector<Job> jobs;
  for (std::string_view id : {"UTC", "America/New_York", "Asia/Kolkata", "America/Santiago"}) {
    for (const Locale& locale : {kEnglish, kGerman, Locale{"fr_FR"}, Locale{"ar_EG"}}) {
      // Seven instants per zone and locale (0, 7, ... 42) make 4 * 4 * 7 = 112 jobs. Hours past 23
      // run on into 8 September, the day Santiago changes its clocks.
      for (int hour = 0; hour < 48; hour += 7) {
        jobs.push_back({locale, zone(id), utc(2024, 9, 7, hour, 5)});
      }
    }
  }
  // Stride 1 takes the jobs in order. Other strides jump and wrap around: with 112 jobs and stride
  // 3, i = 38 takes job 114 % 112 = 2. They needn't reach each job, since only runs with stride 1
  // are compared.
  auto texts = [&jobs](std::size_t stride) {
    std::vector<std::string> written;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const Job& job = jobs[i * stride % jobs.size()];
      // The current day is months away from all jobs, so each title is a locale date and never
      // "Today" or "Yesterday", which would need no formatter.
      written.push_back(Format::clock(job.instant, job.locale, job.calendar) + " / " +
                        Format::dayTitle(job.instant, utc(2025, 1, 1), job.calendar, job.locale));
    }
    return written;
  };
  std::vector<std::string> expected = texts(1);
  // Sized before the threads start: each thread assigns only its own element and the vector never
  // reallocates, so no lock is needed.
  std::vector<std::vector<std::string>> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    // `t` is copied because the loop goes on changing it; what is captured by reference lives
    // until the joins below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) (void)texts(2 * t + 3);  // another order first
      seen[t] = texts(1);
    });
  }
  // `seen` may be read only after all threads are joined.
  for (std::thread& thread : threads) thread.join();
  for (const std::vector<std::string>& written : seen) EXPECT_EQ(written, expected);
}

// "Yesterday" is the calendar day before, not 24 hours back. In New York 2024-03-10 had 23 hours:
// 24 hours before midnight on the 11th (04:00 UTC) is 23:00 on the 9th, so counting back that way
// from midnight would name the wrong day.
TEST(FormatDayTitle, SaysTodayYesterdayOrTheLocaleDate) {
  struct Case {
    std::string_view zone;
    Instant now;
    Instant instant;
    Locale locale;
    std::string_view text;
  };
  // Wednesday 2026-03-04, 10:00 in New York.
  Instant now = utc(2026, 3, 4, 15);
  // New York's 4 March runs from 05:00 UTC to 04:59:59 UTC on the 5th, and the first rows sit on
  // both sides of these edges. One second before 3 March begins there, the title changes from
  // "Yesterday" to the date.
  for (const Case& c : {
           // "Today" and "Yesterday" stay English in each locale; only the date follows it. The
           // day after today gets its date as well, and no date shows its year, so 2 March 2020
           // and 2 March 2026, both Mondays, read the same.
           Case{"America/New_York", now, utc(2026, 3, 4, 5), kEnglish, "Today"},
           Case{"America/New_York", now, utc(2026, 3, 5, 4, 59, 59), kEnglish, "Today"},
           Case{"America/New_York", now, utc(2026, 3, 4, 4, 59, 59), kEnglish, "Yesterday"},
           Case{"America/New_York", now, utc(2026, 3, 3, 5), kGerman, "Yesterday"},
           Case{"America/New_York", now, utc(2026, 3, 3, 4, 59, 59), kEnglish, "Monday, March 2"},
           Case{"America/New_York", now, utc(2026, 3, 3, 4, 59, 59), kGerman, "Montag, 2. März"},
           Case{"America/New_York", now, utc(2026, 3, 2, 12), Locale{"fr_FR"}, "lundi 2 mars"},
           Case{"America/New_York", now, utc(2026, 3, 2, 12), Locale{"ja_JP"}, "3月2日月曜日"},
           // Gregorian days and months even where the locale prefers another calendar.
           Case{"America/New_York", now, utc(2026, 3, 2, 12), Locale{"th_TH"}, "วันจันทร์ที่ 2 มีนาคม"},
           Case{"America/New_York", now, utc(2026, 3, 2, 12), Locale{"ar_SA"}, "الاثنين، ٢ مارس"},
           Case{"America/New_York", now, utc(2026, 3, 5, 12), kEnglish, "Thursday, March 5"},
           Case{"America/New_York", now, utc(2020, 3, 2, 12), kEnglish, "Monday, March 2"},
           // In the calendar's zone: 02:00 UTC on 3 March is still 2 March in New York.
           Case{"America/New_York", now, utc(2026, 3, 3, 2), kEnglish, "Monday, March 2"},
           Case{"Asia/Tokyo", now, utc(2026, 3, 2, 2), kEnglish, "Monday, March 2"},
           // Yesterday across the change to daylight saving time.
           Case{"America/New_York", utc(2024, 3, 11, 5, 30), utc(2024, 3, 10, 5), kEnglish,
                "Yesterday"},
           // Santiago's 2024-09-08 began at 01:00; 00:30 on the 9th looks back to it.
           Case{"America/Santiago", utc(2024, 9, 9, 3, 30), utc(2024, 9, 8, 4), kEnglish,
                "Yesterday"},
           Case{"America/Santiago", utc(2024, 9, 9, 3, 30), utc(2024, 9, 8, 3, 59, 59), kEnglish,
                "Saturday, September 7"},
           Case{"America/New_York", now, at(kNaN), kEnglish, "Wednesday, December 31"},
           Case{"UTC", at(kNaN), at(kNaN), kEnglish, "Today"},
           Case{"UTC", now, at(-kInfinity), kEnglish, "Monday, January 1"},
       }) {
    SCOPED_TRACE(::testing::Message()
                 << c.zone << " " << c.locale.id << " " << testing::seconds(c.instant));
    // A NaN instant counts as zero, the start of 1970 in UTC, which is still Wednesday, December
    // 31 in New York. With NaN on both sides the days are equal, hence "Today".
    EXPECT_EQ(Format::dayTitle(c.instant, c.now, zone(c.zone), c.locale), c.text);
  }
}

TEST(FormatTilde, ShortensTheHomeDirectory) {
  struct Case {
    std::string_view path;
    std::string_view home;
    std::string_view text;
  };
  // The home folder must match up to the end of a path component: "/Users/mex" is not inside
  // "/Users/me". An empty home or "/" shortens nothing, and a slash at the end of the path is
  // kept.
  for (const Case& c : {
           // In the later rows a combining accent belongs to the character before it: "e" with an
           // accent is not the "e" that ends the home folder, and a slash with an accent is no
           // separator, so these paths stay whole although their bytes begin with the home. A byte
           // that is not valid UTF-8 is passed through.
           Case{"/Users/me", "/Users/me", "~"},
           Case{"/Users/me/", "/Users/me", "~/"},
           Case{"/Users/me/src/app", "/Users/me", "~/src/app"},
           Case{"/Users/mex/x", "/Users/me", "/Users/mex/x"},
           Case{"/Users", "/Users/me", "/Users"},
           Case{"/opt/x", "/Users/me", "/opt/x"},
           Case{"Users/me/x", "/Users/me", "Users/me/x"},
           Case{"/x", "/", "/x"},
           Case{"/x", "", "/x"},
           Case{"", "", ""},
           // By characters under canonical equivalence.
           Case{"/Users/Jose\u0301/src", "/Users/Jos\u00e9", "~/src"},
           Case{"/Users/Jos\u00e9/src", "/Users/Jose\u0301", "~/src"},
           Case{"/Users/Jose\u0301", "/Users/Jos\u00e9", "~"},
           Case{"/Users/e\u0301/x", "/Users/e", "/Users/e\u0301/x"},
           Case{"/Users/me/\u0301x", "/Users/me", "/Users/me/\u0301x"},
           Case{"/Users/me/\xff", "/Users/me", "~/\xff"},
       }) {
    SCOPED_TRACE(::testing::Message() << c.path << " in " << c.home);
    EXPECT_EQ(Format::tilde(c.path, c.home), c.text);
  }
}

TEST(FormatAppName, CapitalisesTheKey) {
  struct Case {
    std::string_view key;
    std::string_view text;
  };
  // The special spelling applies to the whole key in any case, so "github-enterprise" is
  // capitalised like the others. The first character is taken with its accents and may grow: "ß"
  // becomes "SS". The last literal is split because A, B and C are hex digits, which the escape
  // before them would otherwise swallow.
  for (const Case& c :
       {Case{"github", "GitHub"}, Case{"GITHUB", "GitHub"}, Case{"GitHub", "GitHub"},
        Case{"mIxEd", "Mixed"}, Case{"SLACK", "Slack"}, Case{"slack", "Slack"}, Case{"", ""},
        Case{"ISTANBUL", "Istanbul"}, Case{"\u00c9COLE", "\u00c9cole"},
        Case{"e\u0301COLE", "E\u0301cole"}, Case{"\u00dfx", "SSx"},
        Case{"\u01c6emal", "\u01c4emal"}, Case{"github-enterprise", "Github-enterprise"},
        Case{"\xff"
             "ABC",
             "\xff"
             "abc"}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Format::appName(c.key), c.text);
  }
}

TEST(FormatResumeCommand, QuotesTheFolderAndAnyUnsafeSessionId) {
  struct Case {
    AgentTool tool;
    std::string_view session;
    std::string_view folder;
    std::string_view command;
  };
  // The folder is quoted in each command, the session id only if it is empty, begins with a dash
  // or has a character outside the plain ones, as a space or `$`. Without its quotes an empty id
  // would vanish from the command line.
  for (const Case& c : {
           // A single quote can't stand inside single quotes, so the text is closed, an escaped
           // quote added and the text opened again: `it's` becomes `'it'\''s'`. A folder that
           // begins with a dash also gets `--`, or `cd` would read "-P x" as an option.
           Case{AgentTool::claude, "abc", "/Users/me/it's work",
                R"(cd '/Users/me/it'\''s work' && claude --resume abc)"},
           Case{AgentTool::codex, "0199-aa_B.c", "/tmp/x",
                "cd '/tmp/x' && codex resume 0199-aa_B.c"},
           Case{AgentTool::cursor, "abc", "", "cd '' && cursor-agent --resume abc"},
           Case{AgentTool::claude, "", "/w", "cd '/w' && claude --resume ''"},
           Case{AgentTool::claude, "-rf", "/w", "cd '/w' && claude --resume '-rf'"},
           Case{AgentTool::claude, "--help", "/w", "cd '/w' && claude --resume '--help'"},
           Case{AgentTool::claude, "a b", "/w", "cd '/w' && claude --resume 'a b'"},
           Case{AgentTool::claude, "$(rm -rf ~)", "/w", "cd '/w' && claude --resume '$(rm -rf ~)'"},
           Case{AgentTool::claude, "x;y", "/w", "cd '/w' && claude --resume 'x;y'"},
           Case{AgentTool::claude, "it's", "/w", R"(cd '/w' && claude --resume 'it'\''s')"},
           Case{AgentTool::claude, "\u00e9t\u00e9", "/w",
                "cd '/w' && claude --resume '\u00e9t\u00e9'"},
           Case{AgentTool::claude, "a\nb", "/w", "cd '/w' && claude --resume 'a\nb'"},
           Case{AgentTool::claude, "abc", "-", "cd -- '-' && claude --resume abc"},
           Case{AgentTool::codex, "abc", "-P x", "cd -- '-P x' && codex resume abc"},
       }) {
    SCOPED_TRACE(c.session);
    EXPECT_EQ(Format::resumeCommand(c.tool, c.session, c.folder), c.command);
  }
}

TEST(FormatDate, DividesMillisecondsKeepingFractions) {
  EXPECT_EQ(testing::seconds(Format::date(1500)), 1.5);
  EXPECT_EQ(testing::seconds(Format::date(-1000)), -1);
  // Exact comparison works here: the milliseconds and 1000 are exact doubles, so one division
  // rounds once, to the same nearest double as the literal. Multiplying by 0.001 could differ in
  // the last bit.
  EXPECT_EQ(testing::seconds(Format::date(1709391900123)), 1709391900.123);
  EXPECT_EQ(testing::seconds(Format::date(1e300)), 1e297);
  // NaN is unequal even to itself, so EXPECT_EQ could not check this.
  EXPECT_TRUE(std::isnan(testing::seconds(Format::date(kNaN))));
}

}  // namespace
}  // namespace vesk
