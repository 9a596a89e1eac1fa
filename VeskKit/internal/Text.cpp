/*
 * Compares, normalises, case-maps and splits UTF-8 text, with ICU behind cheap byte tests that
 * settle plain text first. The normalising functions all rest on isNfc, which also answers true
 * when ICU cannot decide, so that nfc and compare then take the bytes as they are. The splitting
 * functions borrow one break iterator per thread through CharacterBreaks and fall back to code
 * points without it. Failures of ICU are never reported to the caller; each function has a plain
 * answer for them.
 */
#include "VeskKit/internal/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace vesk::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// ICU takes lengths as int32_t, so this has to hold before piece narrows a size.
bool fitsIcu(std::string_view text) {
  return text.size() <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
}

icu::StringPiece piece(std::string_view text) {
  return {text.data(), static_cast<int32_t>(text.size())};
}

// Every code point below U+0300 is NFC and never combines with what precedes it, and UTF-8
// encodes exactly those with bytes below 0xCC. Ill-formed bytes are inert to normalisation.
bool allBelowCombiningMarks(std::string_view text) {
  // Skips whole words of ASCII; the first word with a high bit ends the loop with i still at its
  // start, so the byte test below sees it again. "é" (C3 A9) passes that test, while a combining
  // acute (CC 81) does not.
  std::size_t i = 0;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & kHighBits) != 0) break;
  }
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0xCC; });
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Looked up once and then shared by all threads. When it is null, isNfc answers true, which is why
// nfc can use the pointer without a test of its own.
const icu::Normalizer2* nfcNormalizer() {
  static const icu::Normalizer2* const normalizer = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? instance : nullptr;
  }();
  return normalizer;
}

std::strong_ordering byteOrder(std::string_view a, std::string_view b) {
  // char_traits<char> compares as unsigned char, so this is the code-point order.
  return a.compare(b) <=> 0;
}

// ASCII text is mapped byte by byte without ICU, as its length cannot change. The ICU path appends
// to a string instead, since a mapping may grow or shrink the text.
template <class Map>
std::string mapCase(std::string_view text, char (*ascii)(char), Map icuMap) {
  std::string result;
  if (isAscii(text) || !fitsIcu(text)) {
    result.resize(text.size());
    std::transform(text.begin(), text.end(), result.begin(), ascii);
    return result;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&result, static_cast<int32_t>(text.size()));
  icuMap(piece(text), sink, status);
  // The sink may already hold part of the output, so the input is returned whole instead.
  if (U_FAILURE(status)) return std::string(text);
  return result;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// One grapheme-cluster iterator per thread (making one costs microseconds), pointed at the
// caller's text for the length of one call.
class CharacterBreaks {
 public:
  // Failure at any step leaves iterator_ null, which callers must test for. The iterator is shared
  // by the whole thread, so a second object made while this one lives would point it at another
  // text.
  explicit CharacterBreaks(std::string_view text) : iterator_(threadIterator()) {
    if (iterator_ == nullptr) return;
    UErrorCode status = U_ZERO_ERROR;
    utext_openUTF8(&text_, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_SUCCESS(status)) iterator_->setText(&text_, status);
    if (U_FAILURE(status)) iterator_ = nullptr;
  }
  ~CharacterBreaks() { utext_close(&text_); }
  CharacterBreaks(const CharacterBreaks&) = delete;
  CharacterBreaks& operator=(const CharacterBreaks&) = delete;

  // Nothing when no iterator could be made.
  icu::BreakIterator* get() const { return iterator_; }

 private:
  static icu::BreakIterator* threadIterator() {
    // A failed creation is remembered too: the thread keeps the null pointer and does not try
    // again.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
      UErrorCode status = U_ZERO_ERROR;
      std::unique_ptr<icu::BreakIterator> made(
          icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
      if (U_FAILURE(status)) made.reset();
      return made;
    }();
    return iterator.get();
  }

  // The initialiser lets the destructor close it even when it was never opened.
  UText text_ = UTEXT_INITIALIZER;
  icu::BreakIterator* iterator_;
};

bool isAsciiByte(char c) { return static_cast<unsigned char>(c) < 0x80; }

// Sorted keys share long prefixes: compare eight bytes at a time.
std::size_t commonPrefixLength(std::string_view a, std::string_view b) {
  std::size_t length = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) {
      // The first differing byte in memory is the lowest of the word on a little-endian machine
      // and the highest on a big-endian one, hence the two counts. On little-endian, a lowest
      // differing bit of 19 gives 19 / 8 = byte 2.
      int bit = std::endian::native == std::endian::little ? std::countr_zero(x ^ y)
                                                           : std::countl_zero(x ^ y);
      return i + static_cast<std::size_t>(bit / 8);
    }
  }
  while (i < length && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

bool isNfc(std::string_view text) {
  if (allBelowCombiningMarks(text)) return true;
  const icu::Normalizer2* normalizer = nfcNormalizer();
  // This answer also keeps nfc from calling piece on a text that is too long.
  if (normalizer == nullptr || !fitsIcu(text)) return true;
  UErrorCode status = U_ZERO_ERROR;
  bool normalized = normalizer->isNormalizedUTF8(piece(text), status);
  return U_FAILURE(status) || normalized;
}

std::string nfc(std::string_view text) {
  if (isNfc(text)) return std::string(text);
  std::string result;
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&result, static_cast<int32_t>(text.size()));
  nfcNormalizer()->normalizeUTF8(0, piece(text), sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(text);
  return result;
}

void makeNfc(std::string& text) {
  if (!isNfc(text)) text = nfc(text);
}

// Skips the shared bytes, steps back to a point where normalisation can start afresh, and
// normalises only a remainder that needs it. Texts that are both NFC from there on are settled by
// a single byte or by their lengths.
std::strong_ordering compare(std::string_view a, std::string_view b) {
  std::size_t same = commonPrefixLength(a, b);
  if (same == a.size() && same == b.size()) return std::strong_ordering::equal;
  // Normalisation never reaches back across an ASCII character, so both texts normalise alike
  // up to the last one where they still agree; only what follows needs a look.
  auto startsFresh = [](std::string_view text, std::size_t at) {
    return at == text.size() || isAsciiByte(text[at]);
  };
  // The ASCII character before the difference has to be included, because a mark after it may
  // compose with it. For "ae" plus a combining acute (61 65 CC 81) against "aé" (61 C3 A9), same
  // is 1 and b goes on with a non-ASCII byte, so from drops to 0; the first text then normalises
  // to 61 C3 A9 and the two are equal.
  std::size_t from = same;
  if (!startsFresh(a, from) || !startsFresh(b, from)) {
    while (from > 0 && !isAsciiByte(a[from - 1])) --from;
    if (from > 0) --from;
  }
  std::string_view aRest = a.substr(from);
  std::string_view bRest = b.substr(from);
  bool aIsNfc = isNfc(aRest);
  bool bIsNfc = isNfc(bRest);
  if (aIsNfc && bIsNfc) {
    // The bytes agree up to `same`.
    if (same == a.size() || same == b.size()) return a.size() <=> b.size();
    // Compared as unsigned, since plain char may be signed and would put bytes from 0x80 up before
    // ASCII.
    return static_cast<unsigned char>(a[same]) <=> static_cast<unsigned char>(b[same]);
  }
  std::string aNormalized = aIsNfc ? std::string() : nfc(aRest);
  std::string bNormalized = bIsNfc ? std::string() : nfc(bRest);
  return byteOrder(aIsNfc ? aRest : std::string_view(aNormalized),
                   bIsNfc ? bRest : std::string_view(bNormalized));
}

bool equal(std::string_view a, std::string_view b) { return a == b || compare(a, b) == 0; }

// The range test comes before the cast, as UChar32 is signed and a huge value could turn negative.
bool isWhiteSpace(char32_t c) { return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool isWordCharacter(char32_t c) {
  if (c > 0x10FFFF) return false;
  // One bit per general category, so a single AND tests the character against all of them.
  constexpr uint32_t kWord = U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & kWord) != 0;
}

std::string lowercased(std::string_view text) {
  return mapCase(text, asciiLower, [](icu::StringPiece in, icu::ByteSink& out, UErrorCode& status) {
    icu::CaseMap::utf8ToLower("", 0, in, out, nullptr, status);
  });
}

std::string uppercased(std::string_view text) {
  return mapCase(text, asciiUpper, [](icu::StringPiece in, icu::ByteSink& out, UErrorCode& status) {
    icu::CaseMap::utf8ToUpper("", 0, in, out, nullptr, status);
  });
}

std::size_t firstCharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  // Between two ASCII bytes there is always a boundary, except inside CR LF, so "ab" gives 1
  // without an iterator. An "e" followed by a non-ASCII byte takes the long way, as a mark may
  // belong to it.
  if (isAsciiByte(text[0]) && (text.size() == 1 || isAsciiByte(text[1]))) {
    return text.size() > 1 && text[0] == '\r' && text[1] == '\n' ? 2 : 1;
  }
  CharacterBreaks breaks(text);
  if (breaks.get() == nullptr || !fitsIcu(text)) {
    std::size_t offset = 0;
    (void)decodeNext(text, offset);
    return offset;
  }
  // From the start of the text, the next boundary is the end of the first character.
  breaks.get()->first();
  int32_t next = breaks.get()->next();
  return next == icu::BreakIterator::DONE ? text.size() : static_cast<std::size_t>(next);
}

bool isCharacterBoundary(std::string_view text, std::size_t offset) {
  if (offset == 0 || offset >= text.size()) return true;
  char before = text[offset - 1];
  char at = text[offset];
  // Looking at the two neighbouring bytes is enough here; otherwise the iterator needs the whole
  // text, since the answer may depend on what comes earlier.
  if (isAsciiByte(before) && isAsciiByte(at)) return !(before == '\r' && at == '\n');
  if (!fitsIcu(text)) {
    // A code-point boundary: not in the middle of a sequence.
    return (static_cast<unsigned char>(at) & 0xC0) != 0x80;
  }
  CharacterBreaks breaks(text);
  // Without an iterator, any byte that is not a continuation byte (10xxxxxx) counts as a boundary.
  if (breaks.get() == nullptr) return (static_cast<unsigned char>(at) & 0xC0) != 0x80;
  return breaks.get()->isBoundary(static_cast<int32_t>(offset));
}

char32_t decodeNext(std::string_view text, std::size_t& offset) {
  if (offset >= text.size()) {
    offset = text.size();
    return kReplacement;
  }
  // No sequence is longer than four bytes, so a window of four keeps indices small.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data() + offset);
  int32_t length = static_cast<int32_t>(std::min<std::size_t>(text.size() - offset, 4));
  int32_t index = 0;
  UChar32 c = 0;
  U8_NEXT_OR_FFFD(bytes, index, length, c);
  // The macro has consumed at least one byte, so loops that advance by offset always end. For "€"
  // (E2 82 AC) offset grows by 3.
  offset += static_cast<std::size_t>(index);
  return static_cast<char32_t>(c);
}

// Decodes one code point ahead, so that next_ is known before the first increment. An empty text
// leaves offset_ at 0, which already equals the end.
CodePoints::Iterator::Iterator(std::string_view text) : text_(text) {
  if (!text_.empty()) current_ = decodeNext(text_, next_);
}

// For "aé" the pair offset_, next_ goes 0, 1, then 1, 3, and then offset_ is 3, the end. There
// current_ keeps its old value, so it must not be read.
CodePoints::Iterator& CodePoints::Iterator::operator++() {
  offset_ = next_;
  if (offset_ < text_.size()) current_ = decodeNext(text_, next_);
  return *this;
}

}  // namespace vesk::text
