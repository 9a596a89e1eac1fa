#pragma once

// A 128-bit digest of bytes under a key drawn at random once per process: equal bytes give
// equal digests, and no text written without knowing the key can make two different ones
// collide but by a chance of about (its length in 16-byte blocks) in 2^128.

#include <cstdint>
#include <string_view>

namespace vesk {

struct KeyedDigest {
  std::uint64_t low = 0;
  std::uint64_t high = 0;

  // The digest of `bytes` under this process's key.
  [[nodiscard]] static KeyedDigest of(std::string_view bytes);
  // The same under `key` (odd keys only for tests), computed without the processor's
  // carry-less multiplication when `portable`: both ways give the same digest.
  [[nodiscard]] static KeyedDigest of(std::string_view bytes, KeyedDigest key, bool portable);

  bool operator==(const KeyedDigest&) const = default;
};

}  // namespace vesk
