#include "apps/VeskApp/Visible.hpp"

#include <algorithm>

#include "VeskKit/internal/Text.hpp"

namespace vesk::app {
namespace {

bool plainAscii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F;
  });
}

}  // namespace

void appendCodePoint(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+2409 becomes E2 90 89.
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

std::string visible(std::string_view text) {
  if (plainAscii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t from = at;
    // decodeNext moves `at` past what it read, so `from` to `at` spans the bytes of this
    // character.
    char32_t c = text::decodeNext(text, at);
    if (c < 0x20) {
      // A tab, 0x09, becomes U+2409.
      appendCodePoint(out, 0x2400 + c);
    } else if (c == 0x7F) {
      appendCodePoint(out, 0x2421);
    } else if (c >= 0x80 && c < 0xA0) {
      appendCodePoint(out, 0xFFFD);
    } else if (c == 0xFFFD) {
      // Either a replacement character as written or an ill-formed sequence: both show as it.
      appendCodePoint(out, 0xFFFD);
    } else {
      out.append(text.substr(from, at - from));
    }
  }
  return out;
}

std::vector<std::string> visibleLines(std::string_view text, std::size_t most,
                                      std::size_t longest) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    // CR LF counts as one break: in "a\r\nb" `end` is 1 and `at` becomes 3. substr stops at the
    // end of the text, so a final lone CR is fine.
    at = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::vector<std::string> shown;
  for (std::string_view piece : lines) {
    // The last place goes to the count only when lines would be left out: with `most` 20, 20 lines
    // all show, while 31 give 19 and "… 12 more lines". A `most` of 0 sets no limit.
    if (most > 0 && shown.size() + 1 == most && lines.size() > most) {
      shown.push_back("… " + std::to_string(lines.size() - shown.size()) + " more lines");
      break;
    }
    if (piece.size() > longest) {
      // piece[cut] is in range, as the piece is longer than `longest`.
      std::size_t cut = longest;
      // Back to the start of a character.
      while (cut > 0 && (static_cast<unsigned char>(piece[cut]) & 0xC0) == 0x80) --cut;
      shown.push_back(visible(piece.substr(0, cut)) + "…");
    } else {
      shown.push_back(visible(piece));
    }
  }
  return shown;
}

}  // namespace vesk::app
