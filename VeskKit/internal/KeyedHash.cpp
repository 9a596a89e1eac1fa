/*
 * Passes the process's secret to XXH3-64 on each call, so results are comparable only within one
 * process.
 */
#include "VeskKit/internal/KeyedHash.hpp"

#include "VeskKit/internal/HashSecret.hpp"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace vesk {

std::uint64_t keyedHash(std::string_view bytes) {
  std::span<const std::byte> secret = hashSecret();
  return XXH3_64bits_withSecret(bytes.data(), bytes.size(), secret.data(), secret.size());
}

}  // namespace vesk
