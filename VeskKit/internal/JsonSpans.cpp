/*
 * Finds where each element of a JSON array lies, without parsing the elements. The text arrives
 * through feed() in pieces cut anywhere, since the state, depth and string flags live in members
 * between calls; each element is appended as a half-open span of offsets once its end is seen.
 * With listStart_ set, the text is a run of elements without the brackets. After the last piece,
 * finish() comes before complete(), which tells whether the text stopped at a proper place.
 */
#include "VeskKit/internal/JsonSpans.hpp"

#include <array>
#include <cstring>

namespace vesk {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// What ends a number or a literal: white space or a structural character.
constexpr std::array<bool, 256> kDelimiters = [] {
  std::array<bool, 256> table{};
  // The cast keeps bytes from 0x80 up, negative where char is signed, from indexing before the
  // table.
  for (char c : std::string_view(" \n\r\t,:[]{}\"")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// What matters inside an object or array: strings and nesting.
constexpr std::array<bool, 256> kNesting = [] {
  std::array<bool, 256> table{};
  for (char c : std::string_view("\"[]{}")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// Whether any of the 8 bytes of `word` equals the byte repeated in `pattern`.
bool hasByte(std::uint64_t word, std::uint64_t pattern) {
  // A matching byte becomes 0, and only a zero byte can start a borrow that sets its high bit:
  // 0x22 ^ 0x22 = 0, 0 - 1 = 0xff, masked to 0x80. Higher bytes may then be flagged wrongly, so
  // this tells whether there is a match, not where.
  std::uint64_t x = word ^ pattern;
  return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
}

// The first quote or backslash in [at, end), or end; eight bytes at a time where it can.
const char* stringStop(const char* at, const char* end) {
  constexpr std::uint64_t kQuotes = 0x2222222222222222ULL;
  constexpr std::uint64_t kBackslashes = 0x5c5c5c5c5c5c5c5cULL;
  while (end - at >= 8) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    if (hasByte(word, kQuotes) || hasByte(word, kBackslashes)) break;
    at += 8;
  }
  while (at < end && *at != '"' && *at != '\\') ++at;
  return at;
}

}  // namespace

bool JsonSpans::feed(std::string_view piece, std::vector<Span>& out) {
  const char* const base = piece.data();
  const char* at = base;
  const char* const end = base + piece.size();
  auto offsetOf = [&](const char* p) { return offset_ + static_cast<std::size_t>(p - base); };
  auto closeValue = [&](const char* p) {  // the value ends before p
    out.push_back({begin_, offsetOf(p)});
    state_ = State::after;
    sawValue_ = true;
  };
  while (at < end && state_ != State::bad) {
    switch (state_) {
      case State::start:
        while (at < end && isSpace(*at)) ++at;
        if (at == end) break;
        if (*at != '[') {
          state_ = State::bad;
          break;
        }
        open_ = offsetOf(at);
        state_ = State::first;
        ++at;
        break;
      case State::first:
      case State::next: {
        while (at < end && isSpace(*at)) ++at;
        if (at == end) break;
        char c = *at;
        // An empty array may close here, but not after a comma: "[1,]" turns bad below.
        if (c == ']' && state_ == State::first) {
          close_ = offsetOf(at);
          state_ = State::end;
          ++at;
          break;
        }
        if (c == ']' || c == ',' || c == '}' || c == ':') {
          state_ = State::bad;
          break;
        }
        begin_ = offsetOf(at);
        state_ = State::value;
        inString_ = c == '"';
        scalar_ = !inString_ && c != '{' && c != '[';
        depth_ = (c == '{' || c == '[') ? 1 : 0;
        escaped_ = false;
        ++at;
        break;
      }
      case State::value:
        if (inString_) {
          if (escaped_) {
            escaped_ = false;
            ++at;
            continue;
          }
          at = stringStop(at, end);
          if (at == end) break;
          if (*at == '\\') {
            // Kept in a member because the piece may end right here; the escaped byte is then
            // skipped at the start of the next one.
            escaped_ = true;
            ++at;
            continue;
          }
          inString_ = false;
          ++at;
          if (depth_ == 0) closeValue(at);
          break;
        }
        if (scalar_) {
          while (at < end && !kDelimiters[static_cast<unsigned char>(*at)]) ++at;
          if (at == end) break;
          // The delimiter is not consumed, as State::after has to judge it. From offset 0,
          // "[12,3]" gives the spans {1, 3} and {4, 5}.
          closeValue(at);
          break;
        }
        while (at < end && !kNesting[static_cast<unsigned char>(*at)]) ++at;
        if (at == end) break;
        if (*at == '"') {
          inString_ = true;
        } else if (*at == '{' || *at == '[') {
          // Brackets are only counted, not matched by kind, and those inside strings never get
          // here.
          ++depth_;
        } else if (--depth_ == 0) {
          ++at;
          closeValue(at);
          break;
        }
        ++at;
        break;
      case State::after:
        while (at < end && isSpace(*at)) ++at;
        if (at == end) break;
        if (*at == ',') {
          state_ = State::next;
        } else if (*at == ']' && !listStart_) {
          close_ = offsetOf(at);
          state_ = State::end;
        } else {
          state_ = State::bad;
          break;
        }
        ++at;
        break;
      case State::end:
        while (at < end && isSpace(*at)) ++at;
        if (at != end) state_ = State::bad;
        break;
      case State::bad:
        break;
    }
  }
  offset_ += piece.size();
  return state_ != State::bad;
}

void JsonSpans::finish(std::vector<Span>& out) {
  // A number or literal ends only at a delimiter, so one that closes a bare list, such as the 3 of
  // "1,3", is still open when the text runs out. In a bracketed array the "]" would have ended it.
  if (state_ == State::value && scalar_ && listStart_) {
    out.push_back({begin_, offset_});
    state_ = State::after;
    sawValue_ = true;
  }
}

// A bracketed array must have reached its "]"; a bare list must stop after a comma when
// trailingComma is set, and otherwise after a value or be blank.
bool JsonSpans::complete(bool trailingComma) const {
  if (!listStart_) return state_ == State::end;
  if (trailingComma) return state_ == State::next;
  if (state_ == State::after) return true;
  // Nothing but white space, in a list that opened with neither a value nor a comma.
  return state_ == State::next && !sawValue_ && !startedAfter_;
}

}  // namespace vesk
