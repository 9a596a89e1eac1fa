#include "apps/vesk-menu/TerminalText.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "VeskKit/internal/Text.hpp"

namespace vesk::menu {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kEmojiStyle = 0xFE0F;  // VARIATION SELECTOR-16
constexpr char32_t kTextStyle = 0xFE0E;   // VARIATION SELECTOR-15

bool isAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

void append(std::string& out, char32_t c) {
  std::uint8_t bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, c);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

// The columns of one user-perceived character (an extended grapheme cluster), as terminals
// that know emoji sequences draw it: an emoji with its modifiers, joiners and tags, a flag, a
// keycap or a character followed by VS16 take two; wide and full-width characters take two;
// a cluster of only marks or format characters takes none.
std::size_t clusterWidth(std::string_view cluster) {
  if (cluster.size() == 1 && isAscii(cluster[0])) return 1;
  std::size_t offset = 0;
  auto first = static_cast<UChar32>(text::decodeNext(cluster, offset));
  bool emojiStyle = false;
  bool textStyle = false;
  while (offset < cluster.size()) {
    char32_t c = text::decodeNext(cluster, offset);
    emojiStyle = emojiStyle || c == kEmojiStyle;
    textStyle = textStyle || c == kTextStyle;
  }
  if (emojiStyle && u_hasBinaryProperty(first, UCHAR_EMOJI)) return 2;
  if (!textStyle && u_hasBinaryProperty(first, UCHAR_EMOJI_PRESENTATION)) return 2;
  int type = u_charType(first);
  if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR) return 0;
  int eastAsian = u_getIntPropertyValue(first, UCHAR_EAST_ASIAN_WIDTH);
  return eastAsian == U_EA_WIDE || eastAsian == U_EA_FULLWIDTH ? 2 : 1;
}

// Calls `each(bytes, columns)` for every user-perceived character of printable text, in
// order, until it returns false.
template <class Each>
void forEachCharacter(std::string_view text, Each each) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = std::max<std::size_t>(text::firstCharacterLength(text.substr(at)), 1);
    std::string_view cluster = text.substr(at, length);
    if (!each(cluster, clusterWidth(cluster))) return;
    at += length;
  }
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text::CodePoints(text)) {
    if (c == '\t' || text::isLineBreak(c)) {
      out += ' ';
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      append(out, kReplacement);
    } else {
      append(out, c);
    }
  }
  return out;
}

std::size_t columns(std::string_view text) {
  if (std::ranges::all_of(text, isAscii)) return text.size();
  std::size_t total = 0;
  forEachCharacter(text, [&](std::string_view, std::size_t w) {
    total += w;
    return true;
  });
  return total;
}

std::string cut(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t used = 0;
  forEachCharacter(text, [&](std::string_view bytes, std::size_t w) {
    if (used + w > width) return false;
    out += bytes;
    used += w;
    return true;
  });
  return out;
}

std::string fitted(std::string_view text, std::size_t width) {
  if (columns(text) <= width) return std::string(text);
  if (width == 0) return {};
  return cut(text, width - 1) + "…";
}

std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
  if (width == 0) width = 1;
  std::vector<std::string> pieces(1);
  std::size_t used = 0;
  forEachCharacter(text, [&](std::string_view bytes, std::size_t w) {
    if (used + w > width && used > 0) {
      pieces.emplace_back();
      used = 0;
    }
    pieces.back() += bytes;
    used += w;
    return true;
  });
  return pieces;
}

}  // namespace vesk::menu
