#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::json {

// Builds one JSON document as compact UTF-8 text. Strings are escaped per RFC 8259 (quote,
// backslash and control characters; invalid UTF-8 is written as U+FFFD so that the output is
// always valid JSON). Doubles are written in the shortest form that reads back exactly;
// NaN and infinities, which JSON cannot carry, are written as null.
// The caller keeps the nesting right; commas are placed automatically.
class Writer {
 public:
  Writer& beginObject();
  Writer& endObject();
  Writer& beginArray();
  Writer& endArray();
  // The key of the next member of the current object.
  Writer& key(std::string_view name);

  Writer& string(std::string_view text);
  Writer& number(double value);
  Writer& integer(std::int64_t value);
  Writer& boolean(bool value);
  Writer& null();

  // The text so far; leaves the writer empty.
  [[nodiscard]] std::string take();

 private:
  void separate();

  std::string out_;
  bool needsComma_ = false;
};

}  // namespace vesk::json
