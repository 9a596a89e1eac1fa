#pragma once

// The JSON samples of tests/data and variations on them.

#include <gtest/gtest.h>

#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

namespace vesk::testing {

// The whole of tests/data/`name`.
inline std::string readSample(std::string_view name) {
  std::ifstream in(std::string(VESK_TEST_DATA) + "/" + std::string(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` with its one occurrence of `from` replaced by `to`; a test fails when `from` does not
// occur exactly once, so that a variation never silently tests the unchanged sample.
inline std::string replacedOnce(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at == std::string::npos) return text;
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from << " occurs more than once";
  return text.replace(at, from.size(), to);
}

// A text that must not decode, and the path its error must name ("" for text that is not JSON
// or a top level that is not an object).
struct DecodeFailure {
  std::string text;
  std::string path;
};

// Each text fails to decode as a whole with an error naming its path.
template <class Record>
void expectDecodeFailures(std::span<const DecodeFailure> cases) {
  for (const DecodeFailure& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    auto decoded = Record::decode(c.text);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().path, c.path);
    EXPECT_FALSE(decoded.error().message.empty());
  }
}

// `record` encodes without a null (absent optionals are left out) and decodes back equal.
template <class Record>
void expectRoundTrip(const Record& record) {
  std::string encoded = record.encode();
  EXPECT_EQ(encoded.find("null"), std::string::npos) << encoded;
  EXPECT_EQ(Record::decode(encoded), record);
}

}  // namespace vesk::testing
