#pragma once

// The small texts that the menu, the notices and the run history share. English and fixed,
// except where a locale is passed in. Plain functions: no state that shows, any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "VeskKit/AgentTool.hpp"
#include "VeskKit/Calendar.hpp"
#include "VeskKit/Instant.hpp"
#include "VeskKit/Locale.hpp"

namespace vesk::Format {

// A length of time in whole minutes: "under a minute" (n < 1), "5 min", "2 h", "1 h 5 min".
[[nodiscard]] std::string minutes(std::int64_t n);

// minutes() of the whole minutes from start to end, truncated. A negative or NaN span counts as
// 0; one beyond the 64-bit range counts as its largest value.
[[nodiscard]] std::string duration(Instant start, Instant end);

// How long ago `instant` was, seen at `now`: "just now" (under a minute, or in the future),
// "59 min ago", "72 h ago" (no larger unit). Minutes are counted as in duration().
[[nodiscard]] std::string ago(Instant instant, Instant now);

// The time of day in the locale's short time style, in the host's current zone (read afresh
// on each call): "3:05 PM" in en_US, "15:05" in de_DE. Narrow no-break spaces become plain
// spaces.
[[nodiscard]] std::string clock(Instant instant, const Locale& locale);
// The same in the zone of `calendar`.
[[nodiscard]] std::string clock(Instant instant, const Locale& locale, const Calendar& calendar);

// The title of the day of `instant`, seen at `now`, in the zone of `calendar`: "Today",
// "Yesterday", else the weekday, day of month and month in the locale's words and order
// ("Monday, March 2" in en_US, "Montag, 2. März" in de_DE).
[[nodiscard]] std::string dayTitle(Instant instant, Instant now, const Calendar& calendar,
                                   const Locale& locale);

// `path` with the home directory written "~": "~" for the home itself, "~/rest" below it, the
// path unchanged elsewhere (also when only a name begins the same: /Users/mex under /Users/me)
// and whenever `home` is empty. Compared by characters under canonical equivalence.
[[nodiscard]] std::string tilde(std::string_view path, std::string_view home);

// The display form of an app key: "GitHub" for any casing of "github", else the key lower-cased
// with its first character upper-cased ("SLACK" gives "Slack"); "" stays "".
[[nodiscard]] std::string appName(std::string_view key);

// The shell command that resumes an agent session in its folder, to paste into a terminal:
//   cd '<folder>' && claude --resume <session>
// The folder is always single-quoted, after "-- " when it begins with "-" (so cd never takes it
// as an option). A session id made only of ASCII letters, digits, '-', '_'
// and '.' that does not begin with '-' is written as it is; any other (also "") is quoted.
[[nodiscard]] std::string resumeCommand(AgentTool tool, std::string_view sessionId,
                                        std::string_view folder);

// The instant `milliseconds` after 1970-01-01 00:00 UTC, fractions kept (NaN stays NaN).
[[nodiscard]] Instant date(double milliseconds);

}  // namespace vesk::Format
