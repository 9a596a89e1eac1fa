#pragma once

#include <string>
#include <string_view>

namespace vesk {

// A time stamp as it stands inside run and notice ids: the shortest decimal that reads back
// as the same double, in plain notation, with at least one digit after the point
// (1000 → "1000.0", 1000.5 → "1000.5"). NaN and infinities, which no data file can carry,
// are written "nan", "inf" and "-inf".
[[nodiscard]] std::string timeStampText(double value);
// The same, appended to `out`.
void appendTimeStampText(std::string& out, double value);

// A run's id: `key` (its summons, or its ref), the middle dot U+00B7, and the start time as
// above ("s1·1000.0"). Runs in progress and their records get theirs here, so that they match.
[[nodiscard]] std::string runId(std::string_view key, double startedAt);

}  // namespace vesk
