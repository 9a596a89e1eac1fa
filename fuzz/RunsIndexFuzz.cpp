// The run history of fuzzed state.json and runs.json documents: every record shows once
// unless its run is going now, and each day holds only runs of that day.

#include <set>

#include "VeskKit/Format.hpp"
#include "VeskKit/RunsIndex.hpp"
#include "VeskKit/internal/Text.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace vesk;

namespace {

// The instant that decides an entry's day: a run started at 23:50 and finished at 00:10 counts for
// the later day.
Instant shownTime(const RunEntry& entry) { return entry.finishedAt.value_or(entry.startedAt); }

}  // namespace

// Input: flags and the instant (raw bytes), state.json, runs.json, cut as fuzz::pieces cuts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Calendar calendars[] = {*Calendar::named("Europe/Berlin"),
                                       *Calendar::named("Pacific/Apia")};
  static const Locale locales[] = {{"en_US"}, {"de_DE"}};
  std::vector<std::string_view> piece = fuzz::pieces(fuzz::text(data, size), 3);
  // The order of the takes fixes the seed layout: byte 0 the flag, bytes 1 to 8 the instant, then
  // one byte each for calendar and locale. A shorter piece gives zeros, so the first calendar and
  // locale.
  fuzz::Numbers numbers(piece[0]);
  const bool alive = (numbers.take<std::uint8_t>() & 1) != 0;
  const Instant now = Format::date(numbers.take<double>());
  const Calendar& calendar = numbers.pick(calendars);
  const Locale& locale = numbers.pick(locales);
  const std::optional<ListenerState> state = fuzz::stateOf(piece[1]);
  const std::vector<RunRecord> records = fuzz::recordsOf(piece[2]);

  std::vector<RunDay> days = RunsIndex::days(state, alive, records, now, calendar, locale);

  std::set<std::string> liveIds;
  std::size_t live = alive && state ? state->runs.size() : 0;
  if (live > 0) {
    FUZZ_CHECK(!days.empty() && days[0].title == "Going now" && days[0].runs.size() == live);
    for (const RunEntry& entry : days[0].runs) {
      FUZZ_CHECK(entry.isLive());
      // Compared in NFC, since one id spelled composed in one document and decomposed in the other
      // differs as bytes.
      liveIds.insert(text::nfc(entry.id));
    }
  }
  // Counted per record, not per id: with run a live, records a, b, b give 2.
  std::size_t expected = 0;
  for (const RunRecord& record : records)
    expected += liveIds.contains(text::nfc(record.id())) ? 0 : 1;

  std::size_t shown = 0;
  for (std::size_t i = live > 0 ? 1 : 0; i < days.size(); ++i) {
    const RunDay& day = days[i];
    FUZZ_CHECK(!day.runs.empty() && !day.title.empty() && day.title != "Going now");
    for (const RunEntry& entry : day.runs) {
      FUZZ_CHECK(!entry.isLive());
      FUZZ_CHECK(calendar.sameDay(shownTime(entry), shownTime(day.runs.front())));
    }
    // Neighbouring days must differ, but the first day after the live section is exempt: runs
    // going now may have started on that same day.
    if (i > 0 && !days[i - 1].runs.front().isLive()) {
      FUZZ_CHECK(
          !calendar.sameDay(shownTime(day.runs.front()), shownTime(days[i - 1].runs.front())));
    }
    shown += day.runs.size();
  }
  FUZZ_CHECK(shown == expected);
  return 0;
}
