#pragma once

#include <optional>
#include <span>
#include <vector>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Instant.hpp"
#include "VeskKit/ListenerState.hpp"
#include "VeskKit/Locale.hpp"
#include "VeskKit/RunDay.hpp"
#include "VeskKit/RunRecord.hpp"

namespace vesk::RunsIndex {

// The run history, in display order. First, when `alive` and `state` give runs in progress,
// "Going now" with those runs, newest start first. Then one day per calendar day of
// `calendar` that holds a record, newest day first, titled "Today", "Yesterday" or the
// locale's weekday, day and month ("Monday, March 4"); a record counts on the day of its
// finish, else of its start, and a day lists its runs newest first by that same time. Equal
// times keep the order of the state or of `records`. A record that shares its id with a run
// in progress shows only under "Going now"; every other record shows once.
// A NaN time stamp counts as 1970-01-01 00:00 UTC, and the calendar's bounds hold for times
// beyond them; nothing fails.
[[nodiscard]] std::vector<RunDay> days(const std::optional<ListenerState>& state, bool alive,
                                       std::span<const RunRecord> records, Instant now,
                                       const Calendar& calendar, const Locale& locale);

}  // namespace vesk::RunsIndex
