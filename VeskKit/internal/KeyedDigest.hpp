#pragma once

// A 128-bit digest of bytes, XXH3-128 under this process's random secret: what RunsReader keeps
// of each element of runs.json in place of its bytes, so that equal digests stand for equal
// bytes.
//
// Why that is safe enough: runs.json is written by the local control tool, which neither knows
// nor tries to learn the secret, so a collision can only be an accident. XXH3-128 mixes every
// input bit into the whole digest under a secret of 192 random bytes; two different elements
// give the same digest with a chance of about 2^-128 per comparison. A reader compares each
// element with a few others per read: a hundred thousand elements read a million times make
// about 2^37 comparisons, a chance below 2^-90 over that whole life. And what a collision would
// do is bounded: the record of the old element is kept for the new one, so one row shows stale
// data until that element changes again or the file is decoded whole; nothing is lost or
// corrupted on disk, and no other record is touched.

#include <cstdint>
#include <string_view>

namespace vesk {

struct KeyedDigest {
  std::uint64_t low = 0;
  std::uint64_t high = 0;

  // The digest of `bytes` under this process's secret.
  [[nodiscard]] static KeyedDigest of(std::string_view bytes);

  // The XXH3 code path this build uses for long inputs: "scalar", "sse2", "avx2", "neon", ...
  [[nodiscard]] static std::string_view path();

  bool operator==(const KeyedDigest&) const = default;
};

}  // namespace vesk
