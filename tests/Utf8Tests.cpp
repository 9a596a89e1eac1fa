#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "VeskKit/internal/Utf8.hpp"

namespace vesk {
namespace {

constexpr std::string_view R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8, WellFormedTextPassesUnchanged) {
  for (std::string_view text : {std::string_view{}, std::string_view("plain ascii\n"),
                                std::string_view("h\xC3\xA9llo \xE2\x82\xAC \xF0\x9D\x84\x9E"),
                                std::string_view("nul\0inside", 10)}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(utf8::isValid(text));
    EXPECT_EQ(utf8::decodeLossy(text), text);
  }
}

TEST(Utf8, EachMaximalIllFormedSubpartBecomesOneReplacement) {
  struct Case {
    std::string_view bytes;
    std::string expected;
  };
  const std::string r(R);
  const Case cases[] = {
      {"a\x80z", "a" + r + "z"},            // stray continuation byte
      {"\xC0\xAF", r + r},                  // never a lead byte, then a stray
      {"\xE0\x80\x80", r + r + r},          // overlong: E0 needs A0..BF next
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF5\x80", r + r},                  // no such lead byte
      {"\xE2\x82", r},                      // cut short at the end
      {"\xE2\x82"
       "A",
       r + "A"},  // cut short by ASCII
      {"\xF0\x9F\x98"
       "\xC3\xA9",
       r + "\xC3\xA9"},  // cut short by a whole character
      // The worked example of the Unicode standard's "maximal subpart" practice.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + r + r + r + "b" + r + "c" + r + r + "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    EXPECT_FALSE(utf8::isValid(c.bytes));
    EXPECT_EQ(utf8::decodeLossy(c.bytes), c.expected);
    EXPECT_TRUE(utf8::isValid(utf8::decodeLossy(c.bytes)));
  }
}

}  // namespace
}  // namespace vesk
