#include "VeskKit/internal/RandomKey.hpp"

#include <unistd.h>
#if defined(__APPLE__)
#include <sys/random.h>  // getentropy, which macOS declares here
#endif

#include <algorithm>
#include <random>

namespace vesk {

void randomKey(std::span<std::byte> out) {
  // getentropy gives at most 256 bytes a call.
  constexpr std::size_t kMost = 256;
  for (std::size_t at = 0; at < out.size();) {
    std::size_t count = std::min(kMost, out.size() - at);
    if (::getentropy(out.data() + at, count) != 0) {
      std::random_device device;
      for (; at < out.size(); ++at) out[at] = static_cast<std::byte>(device());
      return;
    }
    at += count;
  }
}

}  // namespace vesk
