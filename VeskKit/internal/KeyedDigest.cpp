#include "VeskKit/internal/KeyedDigest.hpp"

#include "VeskKit/internal/HashSecret.hpp"

// xxHash compiled into this file from its header: the build picks the vector path (SSE2 or
// AVX2 on x86-64, NEON on arm64), or the scalar one when VESK_HASH_SCALAR sets XXH_VECTOR to 0.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace vesk {
namespace {

const void* secretData() { return hashSecret().data(); }
std::size_t secretSize() { return hashSecret().size(); }

KeyedDigest fromHash(XXH128_hash_t hash) { return {.low = hash.low64, .high = hash.high64}; }

}  // namespace

KeyedDigest KeyedDigest::of(std::string_view bytes) {
  return fromHash(XXH3_128bits_withSecret(bytes.data(), bytes.size(), secretData(), secretSize()));
}

struct KeyedDigest::Stream::State {
  XXH3_state_t xxh{};
};

KeyedDigest::Stream::Stream() : state_(std::make_unique<State>()) { reset(); }
KeyedDigest::Stream::~Stream() = default;
KeyedDigest::Stream::Stream(Stream&&) noexcept = default;
KeyedDigest::Stream& KeyedDigest::Stream::operator=(Stream&&) noexcept = default;

void KeyedDigest::Stream::reset() {
  XXH3_128bits_reset_withSecret(&state_->xxh, secretData(), secretSize());
}

void KeyedDigest::Stream::add(std::string_view bytes) {
  XXH3_128bits_update(&state_->xxh, bytes.data(), bytes.size());
}

KeyedDigest KeyedDigest::Stream::digest() const {
  return fromHash(XXH3_128bits_digest(&state_->xxh));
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
