#pragma once

// Where the top-level elements of a JSON array lie, found as its bytes pass in pieces of any
// size, without holding them: strings, escapes and nesting are followed across the ends of
// pieces. Only the shape is checked, `ws [ ws ] ws` or `ws [ ws value (ws , ws value)* ws ] ws`;
// each value's extent is an object or array to its matching close, a string to its closing
// quote, anything else up to the next white space or structural character. Whether each value
// is valid JSON is left to a parser: the bytes are a valid array exactly when the shape holds
// and every value parses by itself one level less deep than the document may nest.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vesk {

class JsonSpans {
 public:
  // Where one element lies, in offsets counted from the first byte fed.
  struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const Span&) const = default;
  };

  // A whole array: `ws [ ... ] ws`.
  static JsonSpans array() { return JsonSpans(State::start, 0); }
  // Part of the inside of an array starting at file offset `offset`: values separated by
  // commas. `afterValue`: the part follows a value, so it opens with a comma (or is empty).
  static JsonSpans list(std::size_t offset, bool afterValue) {
    return JsonSpans(afterValue ? State::after : State::next, offset);
  }

  // Follows the next `piece`, appending to `out` each element that ends in it. False once the
  // bytes so far cannot be of that shape; it stays false.
  bool feed(std::string_view piece, std::vector<Span>& out);
  // Says the bytes end here: a value running to the end (a number, for a list) ends.
  void finish(std::vector<Span>& out);

  // Whether the bytes fed form the whole shape: an array closed and followed by white space
  // only; or a list that ends after a value (`trailingComma` false) or after a comma (true).
  // A list of nothing but white space ends as asked either way when it opened with neither.
  [[nodiscard]] bool complete(bool trailingComma = false) const;
  // Whether an element has begun and not yet ended, and where it began.
  [[nodiscard]] bool inElement() const { return state_ == State::value; }
  [[nodiscard]] std::size_t elementBegin() const { return begin_; }
  // The offsets of the array's brackets, once fed.
  [[nodiscard]] std::size_t openBracket() const { return open_; }
  [[nodiscard]] std::size_t closeBracket() const { return close_; }

 private:
  enum class State : std::uint8_t {
    start,  // before `[`
    first,  // after `[`: a value or `]`
    next,   // after `,` (or at the start of a list): a value
    value,  // inside a value
    after,  // after a value: `,` or `]`
    end,    // after `]`
    bad,
  };
  JsonSpans(State state, std::size_t offset) : state_(state), offset_(offset) {
    listStart_ = state == State::next || state == State::after;
    startedAfter_ = state == State::after;
  }

  State state_;
  bool listStart_ = false;     // a list rather than an array
  bool startedAfter_ = false;  // a list that follows a value
  bool sawValue_ = false;
  bool inString_ = false;
  bool escaped_ = false;  // the last byte of the last piece began an escape
  bool scalar_ = false;   // the value is a number or a literal, ending at a delimiter
  std::uint32_t depth_ = 0;
  std::size_t offset_ = 0;  // of the next byte to be fed
  std::size_t begin_ = 0;
  std::size_t open_ = 0;
  std::size_t close_ = 0;
};

}  // namespace vesk
