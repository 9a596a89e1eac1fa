#include "VeskKit/internal/HashSecret.hpp"

#include <array>

#include "VeskKit/internal/RandomKey.hpp"

namespace vesk {

std::span<const std::byte> hashSecret() {
  // XXH3's own default size: every byte of it is used on inputs longer than 240 bytes.
  static const std::array<std::byte, 192> secret = [] {
    std::array<std::byte, 192> bytes{};
    randomKey(bytes);
    return bytes;
  }();
  return secret;
}

}  // namespace vesk
