#include "VeskKit/internal/RandomKey.hpp"

#include <sys/random.h>  // getentropy, on Linux and macOS alike

#include <algorithm>
#include <cstring>
#include <random>

namespace vesk {

// getentropy gives at most 256 bytes a call.
void randomKey(std::span<std::byte> out) {
  constexpr std::size_t kMostPerCall = 256;
  for (std::size_t at = 0; at < out.size(); at += kMostPerCall) {
    std::span<std::byte> chunk = out.subspan(at, std::min(kMostPerCall, out.size() - at));
    if (::getentropy(chunk.data(), chunk.size()) == 0) continue;
    std::random_device device;
    for (std::size_t filled = 0; filled < chunk.size();) {
      unsigned int word = device();
      std::size_t count = std::min(sizeof word, chunk.size() - filled);
      std::memcpy(chunk.data() + filled, &word, count);
      filled += count;
    }
  }
}

}  // namespace vesk
