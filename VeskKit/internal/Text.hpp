#pragma once

// How texts compare, split and change case: under Unicode canonical equivalence, by code point,
// in the root locale. All texts are UTF-8. Ill-formed UTF-8 never fails: where a rule below does
// not say otherwise, its bytes are kept as they are and compared as themselves.
//
// Texts longer than 2^31 - 1 bytes are beyond the Unicode library: they are taken as they are
// (as NFC, compared by bytes, case unchanged, one character per code point).

#include <compare>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace vesk::text {

// Whether `text` is in Normalization Form C. Text without a byte of 0xCC or more (so all ASCII
// and Latin-1) is, and is answered without a table look-up. Ill-formed sequences neither make
// nor break it. Whenever this is true, nfc(text) == text.
[[nodiscard]] bool isNfc(std::string_view text);

// `text` in Normalization Form C; ill-formed sequences are copied through byte for byte and
// take part in no composition.
[[nodiscard]] std::string nfc(std::string_view text);

// Turns `text` into its NFC form in place; leaves it untouched, without allocating, when it
// already is NFC.
void makeNfc(std::string& text);

// The order of texts under canonical equivalence: the code-point order (which is the UTF-8
// byte order) of their NFC forms. Canonically equivalent texts compare equal. Allocates
// nothing when both texts are already NFC.
[[nodiscard]] std::strong_ordering compare(std::string_view a, std::string_view b);

// compare(a, b) == 0; without allocation also when the bytes are the same.
[[nodiscard]] bool equal(std::string_view a, std::string_view b);

// compare as a strict weak order for std::sort, std::map and std::set (transparent: look-ups
// take any string view).
struct Less {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }
};

// The Unicode White_Space property (space, tab, line breaks, U+0085, U+00A0, U+2028, U+3000,
// ...). Not U+200B or U+FEFF. False beyond U+10FFFF.
[[nodiscard]] bool isWhiteSpace(char32_t c);

// A code point that breaks a line: LF, VT, FF, CR (so CR LF too), NEL, LINE SEPARATOR and
// PARAGRAPH SEPARATOR.
[[nodiscard]] constexpr bool isLineBreak(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// A word character: a letter, mark, decimal digit or connector punctuation, exactly
// [\p{L}\p{M}\p{Nd}\p{Pc}]. Not a letter-like number (U+2160) or a join control.
[[nodiscard]] bool isWordCharacter(char32_t c);

// Full Unicode case mapping in the root locale, whatever the user's language: "GITHUB" gives
// "github" even for a Turkish user, "ß" upper-cases to "SS". Ill-formed bytes are kept.
[[nodiscard]] std::string lowercased(std::string_view text);
[[nodiscard]] std::string uppercased(std::string_view text);

// The length in bytes of the first user-perceived character (extended grapheme cluster) of
// `text`, such as "e" with its combining accents, or "\r\n"; 0 for empty text.
[[nodiscard]] std::size_t firstCharacterLength(std::string_view text);

// Whether a user-perceived character of `text` begins (or the text ends) at byte `offset`.
// True at 0 and at or beyond the end.
[[nodiscard]] bool isCharacterBoundary(std::string_view text, std::size_t offset);

// The code point that begins at byte `offset` of `text`, moving `offset` past it. An ill-formed
// sequence gives U+FFFD and moves past its maximal subpart (at least one byte), the same
// replacement as utf8::decodeLossy. At or beyond the end: U+FFFD, and `offset` becomes the
// text's size.
[[nodiscard]] char32_t decodeNext(std::string_view text, std::size_t& offset);

// The code points of a text in order, as decodeNext gives them; it does not own the text.
//   for (char32_t c : text::CodePoints(line)) ...
// An iterator's offset() is the byte where its code point begins, nextOffset() where it ends.
class CodePoints {
 public:
  class Iterator {
   public:
    using value_type = char32_t;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    explicit Iterator(std::string_view text);

    char32_t operator*() const { return current_; }
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    [[nodiscard]] std::size_t offset() const { return offset_; }
    [[nodiscard]] std::size_t nextOffset() const { return next_; }

    bool operator==(const Iterator& other) const { return offset_ == other.offset_; }
    bool operator==(std::default_sentinel_t) const { return offset_ >= text_.size(); }

   private:
    std::string_view text_{};
    std::size_t offset_ = 0;
    std::size_t next_ = 0;
    char32_t current_ = 0;
  };

  explicit CodePoints(std::string_view text) : text_(text) {}
  [[nodiscard]] Iterator begin() const { return Iterator(text_); }
  [[nodiscard]] std::default_sentinel_t end() const { return {}; }

 private:
  std::string_view text_;
};

}  // namespace vesk::text
