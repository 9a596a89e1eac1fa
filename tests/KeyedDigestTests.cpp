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

TEST(KeyedDigest, BytesInPiecesGiveTheDigestOfTheWhole) {
  // Lengths around XXH3's short and long inputs (240 bytes), its stripes (64) and blocks
  // (1024), cut at every kind of place.
  for (std::size_t size : {0u, 1u, 16u, 17u, 128u, 129u, 240u, 241u, 1024u, 1100u, 5000u}) {
    std::string text = pattern(size);
    KeyedDigest whole = KeyedDigest::of(text);
    KeyedDigest::Stream stream;
    for (std::size_t cut : {std::size_t{0}, size / 3, size / 2, size}) {
      stream.reset();
      stream.add(std::string_view(text).substr(0, cut));
      stream.add(std::string_view(text).substr(cut));
      ASSERT_EQ(stream.digest(), whole) << "size " << size << ", cut at " << cut;
    }
  }
}

TEST(KeyedDigest, TellsNearlyEqualTextsApart) {
  std::string base = pattern(300);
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
