/*
 * Tests Calendar's zone lookup, day spans, step to the day before, offsets and treatment of
 * instants out of range. Most tests run a table of cases in a loop, with SCOPED_TRACE naming the
 * row that failed. Instants are written in UTC, so each expected value shows the zone's offset
 * directly. The zones come from the host, so the results depend on the zone files installed there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string_view>

#include "VeskKit/Calendar.hpp"
#include "tests/Printers.hpp"
#include "tests/TimeTesting.hpp"

namespace vesk {
namespace {

using std::chrono::hours;
using testing::seconds;
using testing::utc;

// value() throws when the host does not know the zone, which fails the test at that point instead
// of going on without a calendar.
Calendar zone(std::string_view id) { return Calendar::named(id).value(); }

TEST(CalendarNamed, KnowsTheHostZonesOnly) {
  EXPECT_EQ(zone("America/New_York").zone(), "America/New_York");
  EXPECT_EQ(zone("UTC"), zone("UTC"));
  // Equality follows the identifier, not the clock: these two zones show the same time and still
  // differ.
  EXPECT_NE(zone("UTC"), zone("Etc/UTC"));
  // Besides unknown names these are a wrong case, which a case-insensitive file system would find,
  // files in the zone directory that are not to count as zones, a path leading out of that
  // directory, and a POSIX rule string.
  for (std::string_view id : {"", "Mars/Olympus", "america/new_york", "zone.tab", "posixrules",
                              "../../etc/passwd", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Calendar::named(id), std::nullopt);
  }
}

TEST(CalendarCurrent, TakesTzThenTheLocaltimeLink) {
  // The host zone is read with TZ unset, as the value to expect wherever TZ is of no use. The
  // lambda limits the change to this one call.
  Calendar host = [] {
    testing::ScopedEnvironment unset{{"TZ", nullptr}};
    return Calendar::current();
  }();
  std::error_code error;
  std::string link = std::filesystem::read_symlink("/etc/localtime", error).native();
  if (std::size_t at = link.rfind("zoneinfo/"); !error && at != std::string::npos) {
    // "zoneinfo/" has nine characters, so a link ending in "zoneinfo/Europe/Berlin" gives
    // "Europe/Berlin". Where /etc/localtime is not such a link, this check is skipped.
    EXPECT_EQ(host.zone(), link.substr(at + 9));
  }

  struct Case {
    const char* tz;
    std::string_view zone;  // "" for the host zone
  };
  // A leading colon, the zone directory and its "posix/" part are stripped from TZ. An empty
  // value, a lone colon, an unknown name and a POSIX rule string all fall back to the host zone.
  for (const Case& c :
       {Case{"Asia/Tokyo", "Asia/Tokyo"}, Case{":Europe/Berlin", "Europe/Berlin"},
        Case{"/usr/share/zoneinfo/America/Santiago", "America/Santiago"},
        Case{":/usr/share/zoneinfo/posix/Asia/Kolkata", "Asia/Kolkata"}, Case{"", ""},
        Case{":", ""}, Case{"Nowhere/Else", ""}, Case{"CET-1CEST,M3.5.0,M10.5.0/3", ""}}) {
    SCOPED_TRACE(c.tz);
    testing::ScopedEnvironment tz{{"TZ", c.tz}};
    EXPECT_EQ(Calendar::current().zone(), c.zone.empty() ? host.zone() : c.zone);
  }
}

// Days in zones whose clocks change, including Santiago, where the clocks skip from the end of
// Saturday 2024-09-07 to 01:00 on Sunday, so that Sunday has no midnight, and turn back from
// the end of Saturday 2024-04-06 to 23:00 on that Saturday again.
TEST(CalendarDays, SpanFromTheFirstInstantOfTheDayToTheNext) {
  // Makes sure that the host's files place the change at 04:00 UTC before the table relies on it;
  // otherwise the test stops here with a clear cause.
  ASSERT_EQ(zone("America/Santiago").offset(utc(2024, 9, 8, 3, 59, 59)), -hours(4));
  ASSERT_EQ(zone("America/Santiago").offset(utc(2024, 9, 8, 4)), -hours(3));

  struct Case {
    std::string_view zone;
    Instant instant;
    Instant start;
    Instant end;
  };
  // New York is at UTC-4 in July, so its day runs from 04:00 UTC to 04:00 UTC, and 03:59:59 on
  // July 2 still belongs to July 1. In the Beirut row the day lasts from 22:00 to 21:00 UTC, 23
  // hours, because the clocks skip midnight.
  for (const Case& c : {
           Case{"UTC", utc(2024, 7, 1, 15), utc(2024, 7, 1), utc(2024, 7, 2)},
           Case{"America/New_York", utc(2024, 7, 1, 15), utc(2024, 7, 1, 4), utc(2024, 7, 2, 4)},
           Case{"America/New_York", utc(2024, 7, 2, 3, 59, 59), utc(2024, 7, 1, 4),
                utc(2024, 7, 2, 4)},
           Case{"America/New_York", utc(2024, 7, 2, 4), utc(2024, 7, 2, 4), utc(2024, 7, 3, 4)},
           // 23 and 25 hours long
           Case{"America/New_York", utc(2024, 3, 10, 12), utc(2024, 3, 10, 5), utc(2024, 3, 11, 4)},
           Case{"America/New_York", utc(2024, 11, 3, 12), utc(2024, 11, 3, 4), utc(2024, 11, 4, 5)},
           Case{"America/Santiago", utc(2024, 9, 7, 12), utc(2024, 9, 7, 4), utc(2024, 9, 8, 4)},
           Case{"America/Santiago", utc(2024, 9, 8, 4), utc(2024, 9, 8, 4), utc(2024, 9, 9, 3)},
           Case{"America/Santiago", utc(2024, 4, 7, 3, 30), utc(2024, 4, 6, 3), utc(2024, 4, 7, 4)},
           Case{"Asia/Beirut", utc(2024, 3, 31, 6), utc(2024, 3, 30, 22), utc(2024, 3, 31, 21)},
           // Goose Bay turned back from 00:01 on Sunday 2005-10-30 to 23:01 on Saturday: the
           // repeated Saturday hour comes after Sunday began, and belongs to Sunday.
           Case{"America/Goose_Bay", utc(2005, 10, 30, 3, 30), utc(2005, 10, 30, 3),
                utc(2005, 10, 31, 4)},
           // Samoa skipped Friday 2011-12-30 altogether.
           Case{"Pacific/Apia", utc(2011, 12, 30, 10), utc(2011, 12, 30, 10),
                utc(2011, 12, 31, 10)},
           Case{"Pacific/Apia", utc(2011, 12, 30, 9, 59, 59), utc(2011, 12, 29, 10),
                utc(2011, 12, 30, 10)},
       }) {
    SCOPED_TRACE(::testing::Message() << c.zone << " at " << seconds(c.instant));
    Calendar calendar = zone(c.zone);
    auto [start, end] = calendar.dayContaining(c.instant);
    EXPECT_EQ(seconds(start), seconds(c.start));
    EXPECT_EQ(seconds(end), seconds(c.end));
    EXPECT_EQ(seconds(calendar.startOfDay(c.instant)), seconds(c.start));
    EXPECT_TRUE(calendar.sameDay(c.instant, c.start));
    // The span is half open: half a second before the end is still the same day, while the end
    // itself belongs to the next one.
    EXPECT_TRUE(calendar.sameDay(c.instant, c.end - std::chrono::duration<double>(0.5)));
    EXPECT_FALSE(calendar.sameDay(c.instant, c.end));
    EXPECT_FALSE(calendar.sameDay(c.instant, c.start - std::chrono::duration<double>(0.5)));
  }
}

// Callers group instants against a kept dayContaining span, so every instant must lie in its
// own span and the spans must follow each other without a gap.
TEST(CalendarDays, PartitionTheTimeLine) {
  struct Case {
    std::string_view zone;
    int year;
  };
  // Each of these zones changes its clocks or its date in the given year. Lord Howe shifts by half
  // an hour only, and Apia loses a whole day.
  for (const Case& c : {Case{"America/New_York", 2024}, Case{"America/Santiago", 2024},
                        Case{"Asia/Beirut", 2024}, Case{"Australia/Lord_Howe", 2024},
                        Case{"Pacific/Apia", 2011}, Case{"America/Goose_Bay", 2005}}) {
    SCOPED_TRACE(c.zone);
    Calendar calendar = zone(c.zone);
    Instant first = utc(c.year, 1, 1);
    // 366 days in half-hour steps make 17,568 instants for each zone, enough for a leap year. In
    // the other years the loop runs one day into the next.
    for (Instant t = first; t < first + hours(24 * 366); t += std::chrono::minutes(30)) {
      auto [start, end] = calendar.dayContaining(t);
      // ASSERT rather than EXPECT: one broken rule would otherwise be reported for thousands of
      // instants.
      ASSERT_TRUE(start <= t && t < end) << seconds(t);
      // The day that contains this day's end must start exactly there, which rules out both a gap
      // and an overlap.
      ASSERT_EQ(seconds(calendar.dayContaining(end).first), seconds(end)) << seconds(t);
      ASSERT_TRUE(calendar.sameDay(t, start)) << seconds(t);
    }
  }
}

TEST(CalendarDayBefore, KeepsTheWallClockTime) {
  struct Case {
    std::string_view zone;
    Instant instant;
    std::optional<Instant> expected;
  };
  // The step is one calendar day, not 24 hours: from 05:30 UTC on March 11 to 06:30 on March 10 is
  // 23 hours, and from 06:30 on November 4 to 05:30 on November 3 is 25. The first row also shows
  // that fractions of a second survive. The last has no result, as year 1 is the earliest
  // supported.
  for (const Case& c : {
           Case{"America/New_York", utc(2024, 7, 2, 16, 0, 0.25), utc(2024, 7, 1, 16, 0, 0.25)},
           // 01:30 EDT on Monday gives 01:30 EST on Sunday.
           Case{"America/New_York", utc(2024, 3, 11, 5, 30), utc(2024, 3, 10, 6, 30)},
           // 02:30 does not exist on Sunday: the clock reads 03:30 EDT by then.
           Case{"America/New_York", utc(2024, 3, 11, 6, 30), utc(2024, 3, 10, 7, 30)},
           // 01:30 happens twice on 2024-11-03: the first, in EDT.
           Case{"America/New_York", utc(2024, 11, 4, 6, 30), utc(2024, 11, 3, 5, 30)},
           // 00:30 does not exist on 2024-09-08 in Santiago: 01:30, in the new offset.
           Case{"America/Santiago", utc(2024, 9, 9, 3, 30), utc(2024, 9, 8, 4, 30)},
           Case{"UTC", utc(1, 1, 2, 12), utc(1, 1, 1, 12)},
           Case{"UTC", utc(1, 1, 1, 12), std::nullopt},
       }) {
    SCOPED_TRACE(::testing::Message() << c.zone << " at " << seconds(c.instant));
    std::optional<Instant> before = zone(c.zone).dayBefore(c.instant);
    // Stops when only one side has a value, so that the expected one can be read below.
    ASSERT_EQ(before.has_value(), c.expected.has_value());
    if (before) {
      EXPECT_EQ(seconds(*before), seconds(*c.expected));
    }
  }
}

// The offsets come from the host's zone files, which know that Mexico gave up daylight saving
// time after 2022 (the Unicode library's own 2022 zone data does not).
TEST(CalendarOffset, ComesFromTheHostZoneFiles) {
  struct Case {
    std::string_view zone;
    Instant instant;
    hours offset;
  };
  // Mexico City appears in July of two years: a calendar with the older rules would give -5 for
  // both, while the host's files give -6 for 2024.
  for (const Case& c : {Case{"America/New_York", utc(2024, 7, 1), hours(-4)},
                        Case{"America/New_York", utc(2024, 1, 1), hours(-5)},
                        Case{"America/Mexico_City", utc(2022, 7, 1, 18), hours(-5)},
                        Case{"America/Mexico_City", utc(2024, 7, 1, 18), hours(-6)},
                        Case{"Asia/Tokyo", utc(2024, 7, 1), hours(9)}}) {
    SCOPED_TRACE(::testing::Message() << c.zone << " at " << seconds(c.instant));
    EXPECT_EQ(zone(c.zone).offset(c.instant), c.offset);
  }
}

// The supported range runs from the start of year 1 to the last second of year 9999, in UTC.
// Infinities and numbers beyond it go to the nearer end, and NaN, which has no nearer end, goes to
// the epoch. The row with 1.5 shows that an ordinary instant passes unchanged.
TEST(CalendarBadInstants, CountAsTheNearestSupportedInstant) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  Instant first = utc(1, 1, 1);
  Instant last = utc(9999, 12, 31, 23, 59, 59);
  struct Case {
    double seconds;
    Instant clamped;
  };
  for (const Case& c :
       {Case{kNaN, Instant{}}, Case{kInfinity, last}, Case{-kInfinity, first}, Case{1e300, last},
        Case{-1e300, first}, Case{std::numeric_limits<double>::max(), last},
        Case{1.5, Instant{std::chrono::duration<double>(1.5)}}}) {
    SCOPED_TRACE(c.seconds);
    Instant instant{std::chrono::duration<double>(c.seconds)};
    EXPECT_EQ(seconds(Calendar::clamped(instant)), seconds(c.clamped));
    // Zones on both sides of UTC matter at the limits: at the last instant the clock in
    // Kiritimati, 14 hours ahead, already shows year 10000, and at the first one New York is still
    // in the year before year 1.
    for (std::string_view id : {"UTC", "America/New_York", "Pacific/Kiritimati"}) {
      SCOPED_TRACE(id);
      Calendar calendar = zone(id);
      // The calendar's methods have to clamp by themselves, so the raw instant must give the same
      // answer as the clamped one.
      EXPECT_EQ(calendar.dayContaining(instant), calendar.dayContaining(c.clamped));
      EXPECT_EQ(seconds(calendar.startOfDay(instant)), seconds(calendar.startOfDay(c.clamped)));
      EXPECT_TRUE(calendar.sameDay(instant, c.clamped));
      EXPECT_EQ(calendar.offset(instant), calendar.offset(c.clamped));
    }
  }
  // Minus infinity counts as the first instant, which has no supported day before it. NaN counts
  // as the epoch, so the day before is -86400 seconds, and plus infinity gives the last second of
  // December 30, 9999.
  EXPECT_EQ(zone("UTC").dayBefore(Instant{std::chrono::duration<double>(-kInfinity)}),
            std::nullopt);
  EXPECT_EQ(seconds(zone("UTC").dayBefore(Instant{std::chrono::duration<double>(kNaN)}).value()),
            -86400);
  EXPECT_EQ(
      seconds(zone("UTC").dayBefore(Instant{std::chrono::duration<double>(kInfinity)}).value()),
      seconds(utc(9999, 12, 30, 23, 59, 59)));
}

}  // namespace
}  // namespace vesk
