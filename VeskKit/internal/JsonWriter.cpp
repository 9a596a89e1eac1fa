#include "VeskKit/internal/JsonWriter.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "VeskKit/internal/Utf8.hpp"

namespace vesk::json {

void Writer::separate() {
  if (needsComma_) out_ += ',';
  needsComma_ = true;
}

Writer& Writer::beginObject() {
  separate();
  out_ += '{';
  needsComma_ = false;
  return *this;
}

Writer& Writer::endObject() {
  out_ += '}';
  needsComma_ = true;
  return *this;
}

Writer& Writer::beginArray() {
  separate();
  out_ += '[';
  needsComma_ = false;
  return *this;
}

Writer& Writer::endArray() {
  out_ += ']';
  needsComma_ = true;
  return *this;
}

Writer& Writer::key(std::string_view name) {
  string(name);
  out_ += ':';
  needsComma_ = false;
  return *this;
}

Writer& Writer::string(std::string_view text) {
  separate();
  // Invalid UTF-8 is replaced first, so that the document is always valid JSON.
  std::string repaired;
  if (!utf8::isValid(text)) {
    repaired = utf8::decodeLossy(text);
    text = repaired;
  }
  out_ += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\f':
        out_ += "\\f";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out_ += "\\u00";
          out_ += kHex[(c >> 4) & 0xF];
          out_ += kHex[c & 0xF];
        } else {
          out_ += c;
        }
    }
  }
  out_ += '"';
  return *this;
}

Writer& Writer::number(double value) {
  if (!std::isfinite(value)) return null();
  // Negative zero as JavaScript writes it: "-0" would read back as the integer 0 and so
  // write differently the second time.
  if (value == 0) value = 0;
  separate();
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  // The shortest form of a large whole number can be plain digits ("176589012345690128384"),
  // which JSON readers take as an integer and reject beyond 64 bits: write it with an exponent.
  if (std::abs(value) >= 0x1p63 && std::find(buffer, end, 'e') == end) {
    end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  }
  out_.append(buffer, end);
  return *this;
}

Writer& Writer::integer(std::int64_t value) {
  separate();
  char buffer[24];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, end);
  return *this;
}

Writer& Writer::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  separate();
  out_ += "null";
  return *this;
}

std::string Writer::take() {
  needsComma_ = false;
  return std::exchange(out_, {});
}

}  // namespace vesk::json
