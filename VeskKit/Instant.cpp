/*
 * Reads the system clock as fractional seconds since the Unix epoch.
 */
#include "VeskKit/Instant.hpp"

namespace vesk {

Instant currentInstant() {
  return std::chrono::time_point_cast<Instant::duration>(std::chrono::system_clock::now());
}

}  // namespace vesk
