#pragma once

// A keyed 64-bit hash for tables indexed by text that comes from outside: XXH3-64 under the
// process's random secret (HashSecret), so no file can be written to make two texts collide
// on purpose, and accidental collisions only cost a longer probe.

#include <cstdint>
#include <string_view>

namespace vesk {

// XXH3-64 of `bytes` under this process's secret.
[[nodiscard]] std::uint64_t keyedHash(std::string_view bytes);

}  // namespace vesk
