#pragma once

// Random keys for hashes that must not be steered from outside: one source for the library.

#include <cstddef>
#include <span>

namespace vesk {

// Fills `out` with bytes from the system's random source (getentropy), any length. Where the
// system refuses, the standard library's random_device fills it instead. Any thread.
void randomKey(std::span<std::byte> out);

}  // namespace vesk
