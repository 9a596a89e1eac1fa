#include "apps/vesk-menu/TerminalText.hpp"

#include <unicode/uchar.h>

#include <cstdint>

namespace vesk::menu {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point that begins at `at` and the bytes it takes; an ill-formed sequence gives
// U+FFFD and takes one byte, so that decoding always moves on.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return {kReplacement, 1};
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {kReplacement, 1};
    c = (c << 6) | (byte(i) & 0x3F);
  }
  bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {kReplacement, 1};
  return {c, length};
}

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t width(char32_t c) {
  if (c < 0x7F) return 1;
  auto code = static_cast<UChar32>(c);
  int type = u_charType(code);
  if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR) return 0;
  int eastAsian = u_getIntPropertyValue(code, UCHAR_EAST_ASIAN_WIDTH);
  return eastAsian == U_EA_WIDE || eastAsian == U_EA_FULLWIDTH ? 2 : 1;
}

// Calls `each(bytes, columns)` for every code point of printable text, in order, until it
// returns false.
template <class Each>
void forEachCharacter(std::string_view text, Each each) {
  for (std::size_t at = 0; at < text.size();) {
    auto [c, length] = decode(text, at);
    if (!each(text.substr(at, length), width(c))) return;
    at += length;
  }
}

}  // namespace

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    auto [c, length] = decode(text, at);
    at += length;
    if (c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == 0x2028 ||
        c == 0x2029) {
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
