// The internal JSON reader and writer, and the time stamps inside ids.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "VeskKit/internal/JsonRead.hpp"
#include "VeskKit/internal/JsonWrite.hpp"
#include "VeskKit/internal/TimeStampText.hpp"
#include "tests/Printers.hpp"

namespace vesk {
namespace {

// The value decides, not the spelling: 3.0 and 3e2 are whole and accepted, 2.5 is not.
// Out-of-range numbers are refused rather than clamped or wrapped, so 2147483648 fails as 32 bits
// but passes as 64, and 9.3e18 fails as both because the 64-bit maximum is about 9.22e18.
TEST(JsonReadInteger, AcceptsWholeNumbersInRangeWhateverTheirNotation) {
  struct Case {
    std::string_view json;
    std::optional<std::int32_t> int32;
    std::optional<std::int64_t> int64;
  };
  constexpr auto kMin64 = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax64 = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {"3", 3, 3},
      {"3.0", 3, 3},
      {"-0.0", 0, 0},
      {"3e2", 300, 300},
      {"2.5", std::nullopt, std::nullopt},
      {"1e300", std::nullopt, std::nullopt},
      {"-1e300", std::nullopt, std::nullopt},
      {"2147483647", 2147483647, 2147483647},
      {"-2147483648", -2147483647 - 1, -2147483648LL},
      {"2147483648", std::nullopt, 2147483648LL},
      {"9223372036854775807", std::nullopt, kMax64},
      {"-9223372036854775808", std::nullopt, kMin64},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"18446744073709551615", std::nullopt, std::nullopt},
      {"9.3e18", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto as32 = json::decode<std::int32_t>(c.json);
    auto as64 = json::decode<std::int64_t>(c.json);
    // Turning the result into an optional drops the error, so a case compares only the value or
    // the refusal.
    EXPECT_EQ(as32 ? std::optional(*as32) : std::nullopt, c.int32);
    EXPECT_EQ(as64 ? std::optional(*as64) : std::nullopt, c.int64);
  }
}

// The error's path is built from the member name and zero-based indexes: "x" is the second item of
// the second array under a, hence a[1][1].
TEST(JsonReadPath, NamesNestedMembersAndIndexes) {
  auto decoded = json::decode<std::map<std::string, std::vector<std::vector<double>>>>(
      R"({"a": [[1], [2, "x"]]})");
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error(), (DecodeError{"a[1][1]", "expected a number"}));
}

TEST(JsonWriter, EscapesStringsSoAnyTextRoundTrips) {
  struct Case {
    std::string_view text;
    std::string_view json;
  };
  // The control-character case passes its length of 3, since the zero byte would otherwise end the
  // view early. Valid UTF-8 is written unescaped. Each byte that cannot be part of valid UTF-8
  // becomes one U+FFFD, so the three-byte encoded surrogate ED A0 80 gives three of them.
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string_view("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x99\x82",
       "\"caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x99\x82\""},
      {"bad \xff \xC3 end", "\"bad \xEF\xBF\xBD \xEF\xBF\xBD end\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    json::Writer w;
    w.string(c.text);
    std::string written = w.take();
    EXPECT_EQ(written, c.json);
    EXPECT_TRUE(json::decode<std::string>(written).has_value());
  }
}

// The writer places commas and colons itself, also after nested containers. Negative zero loses
// its sign, and NaN and the infinities become null because JSON has no notation for them.
TEST(JsonWriter, WritesShortestNumbersAndNullForWhatJsonCannotCarry) {
  json::Writer w;
  w.beginArray()
      .number(1000)
      .number(0.1)
      .number(-0.0)
      .number(1765890123456.5)
      .number(1.7658901234569013e20)
      .number(std::nan(""))
      .number(-std::numeric_limits<double>::infinity())
      .integer(-7)
      .boolean(false)
      .beginObject()
      .key("k")
      .null()
      .key("e")
      .beginArray()
      .endArray()
      .endObject()
      .endArray();
  EXPECT_EQ(
      w.take(),
      R"([1000,0.1,0,1765890123456.5,1.7658901234569013e+20,null,null,-7,false,{"k":null,"e":[]}])");
}

// Unlike the JSON writer, this text never uses an exponent and gives whole values a ".0": 1e21 is
// written as 22 digits and a fraction. NaN and infinity come out as words.
TEST(TimeStampText, ShortestRoundTripInPlainNotationWithAFraction) {
  struct Case {
    double value;
    std::string_view text;
  };
  const Case cases[] = {
      {1000, "1000.0"},
      {1000.5, "1000.5"},
      {1765890123456.5, "1765890123456.5"},
      {0, "0.0"},
      {0.1, "0.1"},
      {-2.25, "-2.25"},
      {1e21, "1000000000000000000000.0"},
      {1.5e-7, "0.00000015"},
      {std::nan(""), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(timeStampText(c.value), c.text);
  }
  std::string largest = timeStampText(std::numeric_limits<double>::max());
  // The largest double has 309 digits before the point, and ".0" makes 311 characters.
  EXPECT_EQ(largest.size(), 311u);
  EXPECT_EQ(std::stod(largest), std::numeric_limits<double>::max());
}

}  // namespace
}  // namespace vesk
