#include "VeskKit/internal/RandomKey.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

namespace vesk {
namespace {

// The system gives at most 256 bytes a call: a longer key is filled in parts, the last one
// short, and each part is fresh.
TEST(RandomKey, FillsEveryPartOfALongKeyAfresh) {
  std::array<std::byte, 600> first{};
  std::array<std::byte, 600> second{};
  randomKey(first);
  randomKey(second);
  for (std::size_t at : {std::size_t{0}, std::size_t{256}, std::size_t{512}}) {
    SCOPED_TRACE(at);
    std::size_t length = std::min<std::size_t>(88, first.size() - at);
    auto part = std::span(first).subspan(at, length);
    auto again = std::span(second).subspan(at, length);
    EXPECT_TRUE(std::ranges::any_of(part, [](std::byte b) { return b != std::byte{0}; }));
    EXPECT_FALSE(std::ranges::equal(part, again));
  }
}

}  // namespace
}  // namespace vesk
