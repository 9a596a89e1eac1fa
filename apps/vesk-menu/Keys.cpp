#include "apps/vesk-menu/Keys.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace vesk::menu {
namespace {

using Kind = Key::Kind;

Key key(Kind kind) { return Key{.kind = kind, .character = 0, .row = 0, .column = 0}; }

constexpr int kWheel = 64;
constexpr int kMotion = 32;
constexpr int kModifiers = 4 | 8 | 16;  // shift, meta, control

// A mouse report: the button code and the 1-based column and row, as the terminal numbers
// them; `pressed` is false for a release.
Key mouseKey(int button, int column, int row, bool pressed) {
  if (column < 1 || row < 1 || (button & kMotion) != 0 || !pressed) return key(Kind::other);
  Key k = key(Kind::other);
  switch (button & ~kModifiers) {
    case 0:
      k.kind = Kind::click;
      break;
    case kWheel:
      k.kind = Kind::wheelUp;
      break;
    case kWheel + 1:
      k.kind = Kind::wheelDown;
      break;
    default:
      return k;
  }
  k.row = static_cast<std::size_t>(row - 1);
  k.column = static_cast<std::size_t>(column - 1);
  return k;
}

// The numbers of an SGR mouse report's parameters "<b;x;y"; -1 for each one missing.
Key sgrMouseKey(std::string_view parameters, bool pressed) {
  int numbers[3] = {-1, -1, -1};
  std::size_t at = 1;  // after "<"
  for (int& number : numbers) {
    std::size_t end = parameters.find(';', at);
    std::string_view digits = parameters.substr(at, end == std::string_view::npos ? end : end - at);
    if (digits.empty() || digits.size() > 6) return key(Kind::other);
    number = 0;
    for (char d : digits) {
      if (d < '0' || d > '9') return key(Kind::other);
      number = number * 10 + (d - '0');
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return mouseKey(numbers[0], numbers[1], numbers[2], pressed);
}

// The key of a complete CSI or SS3 sequence, by its final byte and its first parameter.
Key sequenceKey(char final, std::string_view parameters) {
  if (parameters.starts_with('<') && (final == 'M' || final == 'm')) {
    return sgrMouseKey(parameters, final == 'M');
  }
  switch (final) {
    case 'A':
      return key(Kind::up);
    case 'B':
      return key(Kind::down);
    case 'C':
      return key(Kind::right);
    case 'D':
      return key(Kind::left);
    case 'H':
      return key(Kind::home);
    case 'F':
      return key(Kind::end);
    case '~': {
      std::string_view first = parameters.substr(0, parameters.find(';'));
      if (first == "1" || first == "7") return key(Kind::home);
      if (first == "4" || first == "8") return key(Kind::end);
      if (first == "5") return key(Kind::pageUp);
      if (first == "6") return key(Kind::pageDown);
      return key(Kind::other);
    }
    default:
      return key(Kind::other);
  }
}

// The length of the escape sequence at the start of `bytes` (which begins with ESC), 0 when it
// is cut off, or nothing when ESC stands alone.
std::optional<std::size_t> escapeLength(std::string_view bytes) {
  if (bytes.size() == 1) return std::nullopt;
  char introducer = bytes[1];
  if (introducer == 'O') return bytes.size() >= 3 ? 3 : 0;
  if (introducer != '[') return std::nullopt;
  for (std::size_t i = 2; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x40 && b <= 0x7E) return i + 1;
    if (b < 0x20 || b > 0x3F) return 2;  // not a sequence after all: skip "ESC ["
  }
  return 0;
}

// The length of the UTF-8 character that begins with `lead`; 1 for a stray byte.
std::size_t characterLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

char32_t decode(std::string_view bytes) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 1) return lead < 0x80 ? lead : 0xFFFD;
  char32_t c = lead & (0x7F >> bytes.size());
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    c = (c << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  }
  return c;
}

}  // namespace

std::vector<Key> KeyReader::read(std::string_view bytes) {
  constexpr std::string_view kPasteStart = "\x1b[200~";
  constexpr std::string_view kPasteEnd = "\x1b[201~";
  pending_ += bytes;
  std::string_view rest = pending_;
  std::vector<Key> keys;
  while (!rest.empty()) {
    if (pasting_) {
      std::size_t end = rest.find(kPasteEnd);
      // Keeps back what may be the start of the end mark, cut off by the read.
      std::size_t taken = end != std::string_view::npos
                              ? end
                              : rest.size() - std::min(rest.size(), kPasteEnd.size() - 1);
      pasted_.append(
          rest.substr(0, std::min(taken, mostPasted - std::min(mostPasted, pasted_.size()))));
      if (end == std::string_view::npos) {
        rest.remove_prefix(taken);
        break;
      }
      rest.remove_prefix(end + kPasteEnd.size());
      pasting_ = false;
      Key pasted = key(Kind::paste);
      pasted.text = std::exchange(pasted_, {});
      keys.push_back(std::move(pasted));
      continue;
    }
    if (rest.starts_with(kPasteStart)) {
      pasting_ = true;
      rest.remove_prefix(kPasteStart.size());
      continue;
    }
    if (kPasteStart.starts_with(rest) && rest.size() > 2) break;  // the mark cut off
    auto b = static_cast<unsigned char>(rest[0]);
    if (b == 0x1b) {
      std::optional<std::size_t> length = escapeLength(rest);
      if (!length) {
        keys.push_back(key(Kind::escape));
        rest.remove_prefix(1);
        continue;
      }
      if (*length == 0) break;
      if (rest.starts_with("\x1b[M")) {
        // The X10 mouse report: three bytes follow, each a number plus 32.
        if (rest.size() < 6) break;
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]) - 32; };
        int button = byte(3);
        keys.push_back(mouseKey(button, byte(4), byte(5), (button & 3) != 3 || button >= kWheel));
        rest.remove_prefix(6);
        continue;
      }
      std::string_view sequence = rest.substr(0, *length);
      keys.push_back(*length >= 3 ? sequenceKey(sequence.back(), sequence.substr(2, *length - 3))
                                  : key(Kind::other));
      rest.remove_prefix(*length);
      continue;
    }
    if (b == '\r' || b == '\n') {
      keys.push_back(key(Kind::enter));
      rest.remove_prefix(1);
      continue;
    }
    if (b == 0x7F || b == 0x08) {
      keys.push_back(key(Kind::backspace));
      rest.remove_prefix(1);
      continue;
    }
    std::size_t length = characterLength(b);
    if (length > rest.size()) break;
    keys.push_back(b == 0x15  ? key(Kind::clearLine)
                   : b < 0x20 ? key(Kind::other)
                              : Key{.kind = Kind::character,
                                    .character = decode(rest.substr(0, length)),
                                    .row = 0,
                                    .column = 0});
    rest.remove_prefix(length);
  }
  pending_ = std::string(rest);
  return keys;
}

}  // namespace vesk::menu
