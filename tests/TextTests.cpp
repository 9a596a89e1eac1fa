/*
 * Tests Unicode text handling on UTF-8 strings: normalization to NFC, ordering, character
 * properties, case mapping, grapheme boundaries and decoding. Two ideas run through the cases:
 * canonically equivalent spellings count as the same text, and ill-formed bytes must give a
 * defined result. Fixed tables pin known answers, while a seeded random test holds compare, equal
 * and Less to what nfc says. The program's operator new is replaced by a counting one, which the
 * allocation test reads before and after its work.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <map>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "VeskKit/internal/Text.hpp"
#include "VeskKit/internal/Utf8.hpp"

// Counts every allocation of the program, so that a test can show that a path allocates nothing.
namespace {
// Constant-initialized, so allocations made by other static initializers are counted correctly
// too.
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc may return null for zero bytes, but operator new has to return a real pointer or throw,
  // so a zero size asks for one byte.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// GCC inlines these into callers and then takes the malloc'ed memory for a mismatched free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace vesk::text {
namespace {

static_assert(std::forward_iterator<CodePoints::Iterator>);

TEST(TextNfc, ComposesAndKeepsIllFormedBytes) {
  struct Case {
    std::string_view text;
    std::string_view nfc;
  };
  for (const Case& c :
       {Case{"", ""}, Case{"plain ascii", "plain ascii"},
        Case{"caf\u00e9 na\u00efve", "caf\u00e9 na\u00efve"}, Case{"cafe\u0301", "caf\u00e9"},
        Case{"\u212b", "\u00c5"},                // singleton decomposition
        Case{"\u1100\u1161\u11a8", "\uac01"},    // Hangul jamo
        Case{"q\u0307\u0323", "q\u0323\u0307"},  // marks in canonical order
        Case{"\xff", "\xff"}, Case{"\xe2\x82", "\xe2\x82"}, Case{"e\xcc\x81\xff", "\u00e9\xff"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(nfc(c.text), c.nfc);
    // A row with two equal strings also states that its text is already in NFC.
    EXPECT_EQ(isNfc(c.text), c.text == c.nfc);
    std::string inPlace(c.text);
    makeNfc(inPlace);
    EXPECT_EQ(inPlace, c.nfc);
  }
}

TEST(TextCompare, OrdersNfcFormsByCodePoint) {
  struct Case {
    std::string_view a;
    std::string_view b;
    std::strong_ordering order;
  };
  // Ill-formed bytes compare by their own value: 0xFF sorts after 0xFE, which would be lost if
  // both were first turned into U+FFFD.
  for (const Case& c : {
           Case{"a", "b", std::strong_ordering::less},
           Case{"B", "a", std::strong_ordering::less},
           Case{"ab", "abc", std::strong_ordering::less},
           Case{"", "a", std::strong_ordering::less},
           Case{"z", "\u00e9", std::strong_ordering::less},
           Case{"caf\u00e9", "cafe\u0301", std::strong_ordering::equal},
           Case{"\u212b", "A\u030a", std::strong_ordering::equal},
           Case{"cafe\u0301s", "caf\u00e9", std::strong_ordering::greater},
           // Code-point order, not UTF-16 order: U+FFFD comes before U+1F600.
           Case{"\ufffd", "\U0001f600", std::strong_ordering::less},
           Case{"\xff", "\xfe", std::strong_ordering::greater},
           Case{"\xff", "\xff", std::strong_ordering::equal},
       }) {
    SCOPED_TRACE(::testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(compare(c.a, c.b), c.order);
    // Comparing 0 with an ordering reverses it, so less becomes greater and equal stays; each row
    // thus covers both directions.
    EXPECT_EQ(compare(c.b, c.a), 0 <=> c.order);
    EXPECT_EQ(equal(c.a, c.b), c.order == 0);
  }
}

TEST(TextLess, KeysAMapUnderCanonicalEquivalence) {
  std::map<std::string, int, Less> counts;
  for (std::string_view name : {"caf\u00e9", "cafe\u0301", "Cafe", "\u212b", "\u00c5"}) {
    ++counts[std::string(name)];
  }
  EXPECT_EQ(counts.size(), 3u);
  // Looking up a string_view without building a std::string needs Less to be a transparent
  // comparator.
  EXPECT_EQ(counts.find(std::string_view("cafe\u0301"))->second, 2);
  EXPECT_EQ(counts.begin()->first, "Cafe");
}

// Random texts from pieces that compose, reorder, or are not UTF-8 at all: the rules must stay
// a strict weak order consistent with isNfc and nfc whatever the bytes are.
TEST(TextCompare, IsAConsistentOrderForAnyBytes) {
  // Neighbouring pieces can also join into something new: 0xCC followed by 0x80 is U+0300, a mark
  // that composes with the "a" or "e" before it.
  const std::vector<std::string_view> pieces = {
      "a",      "e",      "A",      "\u0301",   "\u0323", "\u0307",
      "\u00e9", "\u1100", "\u1161", "\u11a8",   "\uac00", "\u212b",
      "\xff",   "\xcc",   "\x80",   "\xe2\x82", "/",      "\U0001f600"};
  // The fixed seed and plain remainders give the same texts on each run, so a failure can be
  // repeated.
  std::mt19937 random(20240908);
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    for (int n = static_cast<int>(random() % 6); n > 0; --n)
      text += pieces[random() % pieces.size()];
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::string normal = nfc(text);
    ASSERT_EQ(isNfc(text), normal == text);
    ASSERT_EQ(nfc(normal), normal);
    ASSERT_TRUE(equal(text, normal));
  }
  for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
    const std::string& a = texts[i];
    const std::string& b = texts[random() % texts.size()];
    ASSERT_EQ(compare(a, b), nfc(a) <=> nfc(b)) << a << " vs " << b;
    // Puts a long common prefix before the difference. None of the pieces composes with the slash,
    // so the result depends on b and a alone, in that order.
    ASSERT_EQ(compare(a + "/" + b, a + "/" + a), nfc(b) <=> nfc(a)) << a << " vs " << b;
  }
  std::sort(texts.begin(), texts.end(), Less{});
  for (std::size_t i = 1; i < texts.size(); ++i) {
    // Equivalent texts may end up side by side, hence less-or-equal.
    ASSERT_LE(nfc(texts[i - 1]), nfc(texts[i])) << i;
  }
}

TEST(TextCompare, AllocatesNothingForNfcTexts) {
  std::vector<std::string> keys;
  for (int i = 0; i < 2000; ++i) {
    keys.push_back((i % 2 ? "run-" : "caf\u00e9 \u00b7 ") + std::to_string(i * 7919 % 2000));
  }
  std::vector<std::string_view> views(keys.begin(), keys.end());
  // This text isn't in NFC, yet comparing it with itself must not allocate either. Its length
  // matters: a copy of a short string would fit in the string object and go uncounted.
  std::string decomposed = "cafe\u0301 long enough to stay out of the small-string buffer";
  long before = allocations.load();
  std::sort(views.begin(), views.end(), Less{});
  // Kept in a variable so that the count is read before the result is checked.
  bool same = equal(decomposed, decomposed);
  EXPECT_EQ(allocations.load() - before, 0);
  EXPECT_TRUE(same);
  EXPECT_TRUE(std::is_sorted(views.begin(), views.end()));
}

TEST(TextProperties, WhiteSpaceAndWordCharacters) {
  struct Case {
    char32_t c;
    bool whiteSpace;
    bool word;
  };
  // The near misses matter most: zero-width U+200B and U+FEFF aren't white space, and an Arabic
  // digit (U+0663) is a word character while a Roman numeral (U+2160) and superscript two aren't.
  // Surrogates and values above 0x10FFFF are neither.
  for (const Case& c :
       {Case{U' ', true, false},       Case{U'\t', true, false},   Case{U'\n', true, false},
        Case{0x85, true, false},       Case{0xA0, true, false},    Case{0x2028, true, false},
        Case{0x3000, true, false},     Case{0x200B, false, false}, Case{0xFEFF, false, false},
        Case{0x180E, false, false},    Case{U'a', false, true},    Case{U'Z', false, true},
        Case{U'7', false, true},       Case{U'_', false, true},    Case{0x203F, false, true},
        Case{0x0301, false, true},     Case{0x0663, false, true},  Case{0x4E2D, false, true},
        Case{U'-', false, false},      Case{0x2160, false, false}, Case{0x00B2, false, false},
        Case{0x200D, false, false},    Case{0xD800, false, false}, Case{0x110000, false, false},
        Case{0xFFFFFFFF, false, false}}) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(isWhiteSpace(c.c), c.whiteSpace);
    EXPECT_EQ(isWordCharacter(c.c), c.word);
  }
}

TEST(TextCase, MapsInTheRootLocaleWhateverTheDefault) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale before = icu::Locale::getDefault();
  // Under Turkish rules "GITHUB" would lowercase with a dotless i and "istanbul" would uppercase
  // with a dotted I, so a mapping that followed the default locale would fail here.
  icu::Locale::setDefault(icu::Locale("tr_TR"), status);
  struct Case {
    std::string_view text;
    std::string_view lower;
    std::string_view upper;
  };
  for (const Case& c :
       {Case{"GITHUB", "github", "GITHUB"}, Case{"istanbul", "istanbul", "ISTANBUL"},
        Case{"Stra\u00dfe", "stra\u00dfe", "STRASSE"}, Case{"\u0130", "i\u0307", "\u0130"},
        Case{"\u01c5", "\u01c6", "\u01c4"},
        Case{"\u00c9cole \xff", "\u00e9cole \xff", "\u00c9COLE \xff"}, Case{"", "", ""}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lowercased(c.text), c.lower);
    EXPECT_EQ(uppercased(c.text), c.upper);
  }
  // The default is process-wide and has to be put back for later tests. The checks above use
  // EXPECT, which doesn't leave the test early on failure.
  icu::Locale::setDefault(before, status);
}

TEST(TextCharacters, FollowExtendedGraphemeClusters) {
  struct Case {
    std::string_view text;
    std::size_t firstLength;
  };
  for (const Case& c :
       {Case{"", 0}, Case{"ab", 1}, Case{"\r\n", 2}, Case{"e\u0301x", 3}, Case{"\u00e9", 2},
        Case{"/\u0301", 3}, Case{"\U0001f1e9\U0001f1ea!", 8}, Case{"\xff\xff", 1}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(firstCharacterLength(c.text), c.firstLength);
  }
  // The bytes are a at 0, a slash at 1, e at 2 with its mark at 3 and 4, then a slash at 5 with
  // its mark at 6 and 7. Offsets inside a cluster are no boundary; the end, 8, is one, and so is
  // 9, past the end.
  std::string_view text = "a/e\u0301/\u0301";
  std::vector<std::size_t> boundaries;
  for (std::size_t i = 0; i <= text.size() + 1; ++i) {
    if (isCharacterBoundary(text, i)) boundaries.push_back(i);
  }
  EXPECT_EQ(boundaries, (std::vector<std::size_t>{0, 1, 2, 5, 8, 9}));
}

TEST(TextDecode, ReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string_view bytes;
    std::u32string codePoints;
  };
  for (const Case& c : {Case{"", U""}, Case{"a\u00e9\u20ac\U0001f600", U"a\u00e9\u20ac\U0001f600"},
                        Case{"\xc0\x80", U"\ufffd\ufffd"},                      // overlong
                        Case{"\xe0\x80\x80", U"\ufffd\ufffd\ufffd"},            // overlong
                        Case{"\xed\xa0\x80", U"\ufffd\ufffd\ufffd"},            // surrogate
                        Case{"\xf4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd"},  // above U+10FFFF
                        Case{"\xe2\x82x", U"\ufffdx"},                          // cut short
                        Case{"\xf0\x9f\x98", U"\ufffd"}, Case{"\x80\xbf", U"\ufffd\ufffd"},
                        Case{"\xff", U"\ufffd"}}) {
    SCOPED_TRACE(c.bytes);
    std::u32string decoded;
    std::vector<std::size_t> ends;
    // The CodePoints temporary is gone once the loop starts, so the iterator can't depend on that
    // object.
    for (CodePoints::Iterator it = CodePoints(c.bytes).begin(); it != std::default_sentinel; ++it) {
      decoded += *it;
      ends.push_back(it.nextOffset());
    }
    EXPECT_EQ(decoded, c.codePoints);
    std::string reencoded;
    // Code point i covers the bytes from start to ends[i]; the step moves start to that end before
    // i goes up. Good sequences are copied and U+FFFD is written for the others, which must match
    // what decodeLossy makes of the same bytes.
    for (std::size_t i = 0, start = 0; i < ends.size(); start = ends[i++]) {
      reencoded +=
          decoded[i] == 0xFFFD ? "\ufffd" : std::string(c.bytes.substr(start, ends[i] - start));
    }
    EXPECT_EQ(reencoded, utf8::decodeLossy(c.bytes));
  }
  // An offset past the end yields U+FFFD and is pulled back to the size, here from 7 to 3.
  std::size_t offset = 7;
  EXPECT_EQ(decodeNext("abc", offset), 0xFFFDu);
  EXPECT_EQ(offset, 3u);
}

}  // namespace
}  // namespace vesk::text
