#pragma once

// Secret keys for the hashes of text that comes from outside, drawn from the system.

#include <cstddef>
#include <span>

namespace vesk {

// Fills `out` with bytes from the system's random source (getentropy, on Linux and macOS
// alike). A system without one, which no supported one is, gets bytes from
// std::random_device instead. Any size; never fails.
void randomKey(std::span<std::byte> out);

}  // namespace vesk
