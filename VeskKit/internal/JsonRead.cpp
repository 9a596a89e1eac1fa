#include "VeskKit/internal/JsonRead.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace vesk::json {
namespace {

// The whole number a JSON number stands for, when it is one and fits `Int`.
template <class Int>
std::optional<Int> wholeNumber(simdjson::dom::element element) {
  using Limits = std::numeric_limits<Int>;
  switch (element.type()) {
    case simdjson::dom::element_type::INT64: {
      std::int64_t n = element.get_int64().value_unsafe();
      if (n < Limits::min() || n > Limits::max()) return std::nullopt;
      return static_cast<Int>(n);
    }
    case simdjson::dom::element_type::UINT64: {
      std::uint64_t n = element.get_uint64().value_unsafe();
      if (n > static_cast<std::uint64_t>(Limits::max())) return std::nullopt;
      return static_cast<Int>(n);
    }
    case simdjson::dom::element_type::DOUBLE: {
      double d = element.get_double().value_unsafe();
      // -2^63 is exact as a double; 2^63 is the first value past the range.
      constexpr double kLow = static_cast<double>(Limits::min());
      constexpr double kHigh = -kLow;
      if (!(d >= kLow && d < kHigh) || std::trunc(d) != d) return std::nullopt;
      auto n = static_cast<std::int64_t>(d);
      if (n < Limits::min() || n > Limits::max()) return std::nullopt;
      return static_cast<Int>(n);
    }
    default:
      return std::nullopt;
  }
}

constexpr std::string_view kReplacementEscape = "\\ufffd";
constexpr std::size_t kEscapeSize = 6;  // \uXXXX

// The UTF-16 code unit of the escape `\uXXXX` at text[i], or nothing when there is none.
std::optional<std::uint32_t> unitAt(std::string_view text, std::size_t i) {
  if (i + kEscapeSize > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
  std::uint32_t unit = 0;
  for (char c : text.substr(i + 2, 4)) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      digit = static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
    } else {
      return std::nullopt;
    }
    unit = unit << 4 | digit;
  }
  return unit;
}

bool isHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The offset of the first escape at or after `from` that is half a surrogate pair without its
// other half, or npos; `from` is where an escape may begin.
//
// The string boundaries are not followed: in a text that is JSON apart from these escapes,
// every backslash lies in a string and begins an escape unless the one before escaped it, so
// going from backslash to backslash sees exactly the escapes the parser sees. Mending changes
// only hexadecimal digits, so whatever else is wrong with a text stays wrong.
std::size_t loneSurrogateEscape(std::string_view text, std::size_t from) {
  for (std::size_t i = text.find('\\', from); i != std::string_view::npos; i = text.find('\\', i)) {
    std::optional<std::uint32_t> unit = unitAt(text, i);
    if (!unit) {
      i += 2;  // the escape and the byte it escapes
      continue;
    }
    if (isHighSurrogate(*unit)) {
      std::optional<std::uint32_t> next = unitAt(text, i + kEscapeSize);
      if (!next || !isLowSurrogate(*next)) return i;
      i += 2 * kEscapeSize;
      continue;
    }
    if (isLowSurrogate(*unit)) return i;
    i += kEscapeSize;
  }
  return std::string_view::npos;
}

template <class Int>
bool readWhole(const Value& value, Int& out, std::string_view expectation) {
  std::optional<Int> n = wholeNumber<Int>(value.element());
  if (!n) return value.fail(expectation);
  out = *n;
  return true;
}

}  // namespace

simdjson::simdjson_result<simdjson::dom::element> parse(simdjson::dom::parser& parser,
                                                        std::string_view text, bool padded) {
  simdjson::simdjson_result<simdjson::dom::element> parsed =
      parser.parse(text.data(), text.size(), !padded);
  // Only a string error can come of such an escape, so other texts cost nothing more.
  if (parsed.error() != simdjson::STRING_ERROR) return parsed;
  std::size_t at = loneSurrogateEscape(text, 0);
  if (at == std::string_view::npos) return parsed;
  simdjson::padded_string mended(text);
  if (mended.data() == nullptr) return simdjson::MEMALLOC;
  for (; at != std::string_view::npos; at = loneSurrogateEscape(text, at + kEscapeSize)) {
    std::memcpy(mended.data() + at, kReplacementEscape.data(), kEscapeSize);
  }
  return parser.parse(mended.data(), mended.size(), false);
}

std::string PathLink::render() const {
  std::vector<const PathLink*> links;
  for (const PathLink* link = this; link != nullptr && link->parent != nullptr;
       link = link->parent) {
    links.push_back(link);
  }
  std::string text;
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    const PathLink& link = **it;
    if (link.isIndex) {
      text += '[';
      text += std::to_string(link.index);
      text += ']';
    } else {
      if (!text.empty()) text += '.';
      text += link.key;
    }
  }
  return text;
}

bool Value::fail(std::string_view message) const {
  if (!failure_->quiet && !failure_->error) {
    failure_->error = DecodeError{.path = at_->render(), .message = std::string(message)};
  }
  return false;
}

bool read(const Value& value, std::string& out) {
  std::string_view text;
  if (value.element().get_string().get(text) != simdjson::SUCCESS) {
    return value.fail("expected a string");
  }
  // Into the string's own storage when that fits with little to spare, so that a record
  // decoded again in place keeps its blocks; otherwise a new string of the exact size:
  // assigning into an empty one rounds its capacity up to 30 bytes, a larger block for texts
  // of 16 to 23 bytes.
  constexpr std::size_t kSpare = 32;
  if (out.capacity() >= text.size() && out.capacity() - text.size() <= kSpare) {
    out.assign(text);
  } else {
    out = std::string(text);
  }
  return true;
}

bool read(const Value& value, std::optional<std::string>& out) {
  if (value.isNull()) {
    out.reset();
    return true;
  }
  std::string_view text;
  if (value.element().get_string().get(text) != simdjson::SUCCESS) {
    return value.fail("expected a string");
  }
  if (!out) out.emplace();
  return read(value, *out);
}

bool read(const Value& value, double& out) {
  if (value.element().get_double().get(out) != simdjson::SUCCESS) {
    return value.fail("expected a number");
  }
  return true;
}

bool read(const Value& value, bool& out) {
  if (value.element().get_bool().get(out) != simdjson::SUCCESS) {
    return value.fail("expected true or false");
  }
  return true;
}

bool read(const Value& value, std::int32_t& out) {
  return readWhole(value, out, "expected a whole number in the 32-bit range");
}

bool read(const Value& value, std::int64_t& out) {
  return readWhole(value, out, "expected a whole number in the 64-bit range");
}

void Members::add(std::string_view key, void* target, bool (*reader)(const Value&, void*),
                  void (*reset)(void*)) {
  if (count_ == kMaxFields) {
    overflow_ = true;
    return;
  }
  // Member by member: a whole temporary Field costs a store-forwarding stall per field.
  Field& field = fields_[count_++];
  field.key = key;
  field.target = target;
  field.read = reader;
  field.reset = reset;
  field.seen = false;
}

Members::Field* Members::find(std::string_view key, std::size_t& hint) {
  for (std::size_t tried = 0; tried < count_; ++tried) {
    std::size_t i = hint + tried;
    if (i >= count_) i -= count_;
    if (fields_[i].key == key) {
      hint = i + 1 == count_ ? 0 : i + 1;
      return &fields_[i];
    }
  }
  return nullptr;
}

bool Members::ok() {
  if (overflow_) return value_.fail("too many fields for one record");
  simdjson::dom::object object;
  if (value_.element().get_object().get(object) != simdjson::SUCCESS) {
    return value_.fail("expected an object");
  }
  std::size_t hint = 0;
  for (auto [key, element] : object) {
    Field* field = find(key, hint);
    if (field == nullptr || field->seen) continue;
    field->seen = true;
    PathLink at{.parent = &value_.at(), .key = field->key};
    if (!field->read(Value(element, at, value_.failure()), field->target)) return false;
  }
  for (std::size_t i = 0; i < count_; ++i) {
    Field& field = fields_[i];
    if (field.seen) continue;
    if (field.reset == nullptr) {
      PathLink at{.parent = &value_.at(), .key = field.key};
      return Value(value_.element(), at, value_.failure()).fail("missing");
    }
    field.reset(field.target);
  }
  return true;
}

}  // namespace vesk::json
