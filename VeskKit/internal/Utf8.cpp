#include "VeskKit/internal/Utf8.hpp"

namespace vesk::utf8 {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Scan {
  std::size_t length;  // bytes taken from the input
  bool valid;          // whether they form one whole character
};

// The character at the start of `text` (not empty), or the maximal subpart of one that is
// cut short: the lead byte fixes the allowed range of the second byte, every later byte is a
// plain continuation byte (80..BF).
Scan scanOne(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return {1, true};
  std::size_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= text.size()) return {i, false};
    unsigned char c = byte(i);
    bool fits = i == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
    if (!fits) return {i, false};
  }
  return {need + 1, true};
}

// Length of the leading run of ASCII bytes, the common case worth a fast path.
std::size_t asciiPrefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

}  // namespace

bool isValid(std::string_view bytes) {
  std::size_t i = asciiPrefix(bytes);
  while (i < bytes.size()) {
    Scan scan = scanOne(bytes.substr(i));
    if (!scan.valid) return false;
    i += scan.length;
  }
  return true;
}

std::string decodeLossy(std::string_view bytes) {
  std::size_t i = asciiPrefix(bytes);
  if (i == bytes.size()) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  out.append(bytes.substr(0, i));
  while (i < bytes.size()) {
    Scan scan = scanOne(bytes.substr(i));
    if (scan.valid) {
      out.append(bytes.substr(i, scan.length));
    } else {
      out.append(kReplacement);
    }
    i += scan.length;
  }
  return out;
}

}  // namespace vesk::utf8
