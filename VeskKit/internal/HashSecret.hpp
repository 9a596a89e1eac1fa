#pragma once

// The secret this process keys its hashes of outside text with (XXH3 takes a secret of at least
// 136 bytes in place of a seed). Drawn at random when first asked for, then the same for the
// life of the process; never written anywhere.

#include <cstddef>
#include <span>

namespace vesk {

[[nodiscard]] std::span<const std::byte> hashSecret();

}  // namespace vesk
