#pragma once

#include <chrono>

namespace vesk {

// A point in time: seconds since 1970-01-01 00:00 UTC as a double, fractions kept.
using Instant = std::chrono::sys_time<std::chrono::duration<double>>;

// The current time.
[[nodiscard]] Instant currentInstant();

}  // namespace vesk
