#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "VeskKit/internal/KeyedDigest.hpp"

namespace vesk {
namespace {

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 131 + 7);
  return text;
}

TEST(KeyedDigest, TheFastAndThePortableWayGiveTheSameDigest) {
  const KeyedDigest keys[] = {{.low = 1, .high = 0},
                              {.low = 0x9E3779B97F4A7C15u, .high = 0xD1B54A32D192ED03u},
                              {.low = ~std::uint64_t{0}, .high = ~std::uint64_t{0}}};
  for (const KeyedDigest& key : keys) {
    // Every length around the blocks of 16 bytes and the groups of 128 and 256, taken in
    // every mix: wide groups, then narrow ones, then single blocks.
    for (std::size_t size = 0; size <= 700; ++size) {
      std::string text = pattern(size);
      KeyedDigest portable = KeyedDigest::of(text, key, KeyedDigest::Way::portable);
      ASSERT_EQ(KeyedDigest::of(text, key, KeyedDigest::Way::narrow), portable)
          << "size " << size << ", key " << key.low;
      ASSERT_EQ(KeyedDigest::of(text, key, KeyedDigest::Way::fastest), portable)
          << "size " << size << ", key " << key.low;
    }
  }
  std::string text = pattern(1000);
  EXPECT_EQ(KeyedDigest::of(text), KeyedDigest::of(std::string(text)));
}

TEST(KeyedDigest, TellsNearlyEqualTextsApart) {
  std::string base = pattern(100);
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  auto add = [&seen](std::string_view text) {
    KeyedDigest d = KeyedDigest::of(text);
    return seen.insert({d.low, d.high}).second;
  };
  ASSERT_TRUE(add(base));
  for (std::size_t bit = 0; bit < base.size() * 8; ++bit) {
    std::string flipped = base;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    EXPECT_TRUE(add(flipped)) << "bit " << bit;
  }
  // Texts that differ only by zero bytes at the end, which pad the last block, or by length.
  std::string zeros;
  for (std::size_t size = 0; size <= 40; ++size) {
    EXPECT_TRUE(add(zeros)) << size << " zero bytes";
    zeros += '\0';
  }
  for (std::size_t size = 1; size < base.size(); ++size) {
    EXPECT_TRUE(add(base.substr(0, size))) << "the first " << size << " bytes";
  }
}

}  // namespace
}  // namespace vesk
