#pragma once

#include <string>

namespace vesk {

// A time stamp as it stands inside run and notice ids: the shortest decimal that reads back
// as the same double, in plain notation, with at least one digit after the point
// (1000 → "1000.0", 1000.5 → "1000.5"). NaN and infinities, which no data file can carry,
// are written "nan", "inf" and "-inf".
[[nodiscard]] std::string timeStampText(double value);

}  // namespace vesk
