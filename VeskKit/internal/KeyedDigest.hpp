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
  // How the digest is computed: the fastest way this processor has; its carry-less
  // multiplication on 128-bit registers only; or without it. Every way gives the same digest.
  enum class Way { fastest, narrow, portable };
  // The same under `key` (odd keys only for tests), computed `way`.
  [[nodiscard]] static KeyedDigest of(std::string_view bytes, KeyedDigest key, Way way);

  bool operator==(const KeyedDigest&) const = default;
};

}  // namespace vesk
