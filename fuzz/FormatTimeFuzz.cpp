// The display texts of times and lengths of time, fed any doubles (NaN, infinities, 1e300,
// raw bit patterns) and any counts of minutes.

#include <cmath>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Format.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace vesk;

namespace {

// Cuts one input into a count of minutes, two times, a calendar and a locale, then checks what
// Format and Calendar make of them. The values are drawn from one Numbers in a fixed order, so
// reordering the draws changes what an existing input tests.
const Calendar& calendarFor(fuzz::Numbers& numbers) {
  // Zones with gaps, half-hour and 45-minute offsets, a day skipped, and the far east.
  static const Calendar calendars[] = {*Calendar::named("UTC"),
                                       *Calendar::named("Europe/Berlin"),
                                       *Calendar::named("America/St_Johns"),
                                       *Calendar::named("Australia/Lord_Howe"),
                                       *Calendar::named("Pacific/Apia"),
                                       *Calendar::named("Asia/Kathmandu")};
  return numbers.pick(calendars);
}

bool isNaN(Instant instant) { return std::isnan(instant.time_since_epoch().count()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Locale locales[] = {{"en_US"}, {"de_DE"}, {"ja_JP"}, {"ar_EG"}, {""}, {"a@b"}};
  fuzz::Numbers numbers(fuzz::text(data, size));
  const auto minutes = numbers.take<std::int64_t>();
  const auto startMs = numbers.take<double>();
  const auto endMs = numbers.take<double>();
  const Calendar& calendar = calendarFor(numbers);
  const Locale& locale = numbers.pick(locales);

  std::string counted = Format::minutes(minutes);
  FUZZ_CHECK(!counted.empty());
  if (minutes < 1) FUZZ_CHECK(counted == "under a minute");

  const Instant start = Format::date(startMs);
  const Instant end = Format::date(endMs);
  // NaN must survive the conversion, and no other double, infinities included, may turn into it.
  FUZZ_CHECK(isNaN(start) == std::isnan(startMs));
  std::string took = Format::duration(start, end);
  // Comparisons with NaN are false, so the negated >= catches it as well as a reversed pair such
  // as start 2000, end 1000.
  if (isNaN(start) || isNaN(end) || !(end >= start)) FUZZ_CHECK(took == "under a minute");
  std::string ago = Format::ago(start, end);
  // A NaN on either side makes this comparison false, leaving that text unchecked here.
  if (start > end) FUZZ_CHECK(ago == "just now");

  FUZZ_CHECK(!Format::clock(start, locale, calendar).empty());
  FUZZ_CHECK(!Format::dayTitle(start, end, calendar, locale).empty());
  if (calendar.sameDay(start, end))
    FUZZ_CHECK(Format::dayTitle(start, end, calendar, locale) == "Today");

  const Instant at = Calendar::clamped(start);
  const auto [from, to] = calendar.dayContaining(start);
  // The day is half-open: its end belongs to the next day. This also requires clamped to turn NaN
  // into an ordered instant, or from <= at would fail.
  FUZZ_CHECK(from <= at && at < to);
  FUZZ_CHECK(calendar.startOfDay(start) == from);
  return 0;
}
