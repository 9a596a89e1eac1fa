// The streaming splitter against simdjson: fed the input in pieces cut where the first bytes
// say, it must find exactly the elements simdjson finds in the array (each element's bytes,
// parsed alone, equal to that element), and the input must be a valid array exactly when the
// shape holds and every element parses alone one level less deep.

#include <simdjson.h>

#include "VeskKit/internal/JsonSpans.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::text(data, size);
  fuzz::Numbers numbers(input.substr(0, std::min<std::size_t>(input.size(), 2)));
  std::size_t step = 1 + numbers.take<std::uint16_t>() % 64;
  input.remove_prefix(std::min<std::size_t>(input.size(), 2));

  JsonSpans spans = JsonSpans::array();
  std::vector<JsonSpans::Span> found;
  for (std::size_t at = 0; at < input.size(); at += step) spans.feed(input.substr(at, step), found);
  bool shape = spans.complete();

  static simdjson::dom::parser whole;
  simdjson::padded_string padded(input);
  simdjson::dom::element root;
  simdjson::dom::array array;
  bool valid = whole.parse(padded).get(root) == simdjson::SUCCESS &&
               root.get_array().get(array) == simdjson::SUCCESS;

  static simdjson::dom::parser alone = [] {
    simdjson::dom::parser p;
    if (p.allocate(1 << 16, simdjson::DEFAULT_MAX_DEPTH - 1) != simdjson::SUCCESS) std::abort();
    return p;
  }();
  bool elementsValid = shape;
  std::vector<std::string> minified;
  for (std::size_t i = 0; shape && i < found.size(); ++i) {
    FUZZ_CHECK(found[i].begin < found[i].end && found[i].end <= input.size());
    if (i > 0) FUZZ_CHECK(found[i - 1].end <= found[i].begin);
    simdjson::padded_string bytes(input.substr(found[i].begin, found[i].end - found[i].begin));
    simdjson::dom::element element;
    if (alone.parse(bytes).get(element) != simdjson::SUCCESS) {
      elementsValid = false;
      break;
    }
    minified.push_back(simdjson::minify(element));
  }
  FUZZ_CHECK(valid == elementsValid);
  if (!valid) return 0;
  FUZZ_CHECK(input[spans.openBracket()] == '[' && input[spans.closeBracket()] == ']');
  FUZZ_CHECK(found.size() == array.size());
  std::size_t i = 0;
  for (simdjson::dom::element element : array) FUZZ_CHECK(simdjson::minify(element) == minified[i++]);
  return 0;
}
