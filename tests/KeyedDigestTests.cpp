/*
 * Checks that similar texts get different digests. Flipped bits, runs of zero bytes and prefixes
 * all go into one set, so each digest must differ from those of every earlier group too.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "VeskKit/internal/KeyedDigest.hpp"

namespace vesk {
namespace {

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  // As 131 is odd, any 256 consecutive bytes all differ.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 131 + 7);
  return text;
}

TEST(KeyedDigest, TellsNearlyEqualTextsApart) {
  std::string base = pattern(300);
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  auto add = [&seen](std::string_view text) {
    KeyedDigest d = KeyedDigest::of(text);
    // False when both halves match an earlier digest.
    return seen.insert({d.low, d.high}).second;
  };
  ASSERT_TRUE(add(base));
  for (std::size_t bit = 0; bit < base.size() * 8; ++bit) {
    std::string flipped = base;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    EXPECT_TRUE(add(flipped)) << "bit " << bit;
  }
  std::string zeros;
  for (std::size_t size = 0; size <= 40; ++size) {
    EXPECT_TRUE(add(zeros)) << size << " zero bytes";
    zeros += '\0';
  }
  // Starts at 1 because the zero-byte loop already added the empty text.
  for (std::size_t size = 1; size < base.size(); ++size) {
    EXPECT_TRUE(add(base.substr(0, size))) << "the first " << size << " bytes";
  }
}

}  // namespace
}  // namespace vesk
