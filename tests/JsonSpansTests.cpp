/*
 * Checks the splitter that reports where each element of a JSON array begins and ends, as
 * half-open byte offsets. One test feeds whole arrays in pieces of every size, the other a stretch
 * of an array lying between kept elements. In both, spans gather in one vector across feeds, and
 * complete() comes last, as it gives the verdict on the shape.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "VeskKit/internal/JsonSpans.hpp"

namespace vesk {
namespace {

using Spans = std::vector<JsonSpans::Span>;

// The elements of `text` as an array, fed in pieces of `step` bytes; nothing when the shape
// does not hold.
std::optional<Spans> split(std::string_view text, std::size_t step) {
  JsonSpans spans = JsonSpans::array();
  Spans out;
  // substr() clamps the last piece to what is left. A `step` of zero would loop forever.
  for (std::size_t at = 0; at < text.size(); at += step) spans.feed(text.substr(at, step), out);
  if (!spans.complete()) return std::nullopt;
  return out;
}

TEST(JsonSpans, FindsEachElementWhereverThePiecesEnd) {
  struct Case {
    std::string_view text;
    std::optional<Spans> spans;
  };
  const Case cases[] = {
      {"[]", Spans{}},
      {" \n[ \t]\r\n", Spans{}},
      {"[1]", Spans{{1, 2}}},
      {R"([ {"a":"}\"]"} , "s\\" ,[[],{}],-1e3,null ])",
       Spans{{2, 14}, {17, 22}, {24, 31}, {32, 36}, {37, 41}}},
      {R"(["a\"],[b"])", Spans{{1, 10}}},
      {"[1 2]", std::nullopt},
      {"[1,]", std::nullopt},
      {"[,1]", std::nullopt},
      {"[1]x", std::nullopt},
      {"[1", std::nullopt},
      {R"(["open)", std::nullopt},
      {"[{]", std::nullopt},
      {"{}", std::nullopt},
      {"", std::nullopt},
      {R"([{"a":1}"b"])", std::nullopt},
  };
  for (const Case& c : cases) {
    // The last step exceeds the text, so it arrives whole; empty text still gets one round, with
    // nothing fed.
    for (std::size_t step = 1; step <= c.text.size() + 1; ++step) {
      SCOPED_TRACE(::testing::Message() << c.text << " in pieces of " << step);
      EXPECT_EQ(split(c.text, step), c.spans);
    }
  }
}

TEST(JsonSpans, SplitsPartOfAnArrayBetweenKeptElements) {
  struct Case {
    std::string_view text;
    bool afterValue;
    bool trailingComma;
    std::optional<Spans> spans;
  };
  // With `afterValue` the text needs a leading comma before any element; with `trailingComma` it
  // must end in one. A lone comma can serve as both.
  const Case cases[] = {
      {" , 1 ,{} , ", true, true, Spans{{13, 14}, {16, 18}}},
      {" , 1 ,{}", true, false, Spans{{13, 14}, {16, 18}}},
      {"  ", true, false, Spans{}},
      {"  ", false, false, Spans{}},
      {" , ", true, true, Spans{}},
      {"7 , ", false, true, Spans{{10, 11}}},
      {"7", false, false, Spans{{10, 11}}},
      {"  ", true, true, std::nullopt},  // two kept elements with no comma between
      {" , ", true, false, std::nullopt},
      {"7 8", false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Offsets count from 10, so the 1 at index 3 of the first case is {13, 14}.
    JsonSpans list = JsonSpans::list(10, c.afterValue);
    Spans out;
    list.feed(c.text, out);
    // A number such as "7" has no delimiter after it, so its span may still be open until
    // finish().
    list.finish(out);
    EXPECT_EQ(list.complete(c.trailingComma) ? std::optional(out) : std::nullopt, c.spans);
  }
}

}  // namespace
}  // namespace vesk
