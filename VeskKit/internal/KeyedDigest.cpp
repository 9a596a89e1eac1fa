#include "VeskKit/internal/KeyedDigest.hpp"

#include "VeskKit/internal/HashSecret.hpp"

// xxHash compiled into this file from its header: the build picks the vector path (SSE2 or
// AVX2 on x86-64, NEON on arm64), or the scalar one when VESK_HASH_SCALAR sets XXH_VECTOR to 0.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace vesk {

KeyedDigest KeyedDigest::of(std::string_view bytes) {
  std::span<const std::byte> secret = hashSecret();
  XXH128_hash_t hash =
      XXH3_128bits_withSecret(bytes.data(), bytes.size(), secret.data(), secret.size());
  return {.low = hash.low64, .high = hash.high64};
}

std::string_view KeyedDigest::path() {
  switch (XXH_VECTOR) {
    case XXH_SCALAR:
      return "scalar";
    case XXH_SSE2:
      return "sse2";
    case XXH_AVX2:
      return "avx2";
    case XXH_AVX512:
      return "avx512";
    case XXH_NEON:
      return "neon";
    default:
      return "other vector";
  }
}

}  // namespace vesk
