#pragma once

// A keyed 64-bit hash for tables indexed by text that comes from outside: the key is drawn at
// random once per process, so no file can be written to make two texts collide.

#include <cstdint>
#include <string_view>

namespace vesk {

// SipHash-1-3 of `bytes` under this process's key.
[[nodiscard]] std::uint64_t keyedHash(std::string_view bytes);

}  // namespace vesk
