#pragma once

// Strict, typed reading of a simdjson DOM into our records.
//
// A reader for type T is an overload `bool read(const Value& value, T& out)` found by argument-
// dependent lookup or in namespace vesk::json. It either fills `out` and returns true, or
// records the first failure in `value`'s context and returns false. Paths for error
// messages are linked through the stack and rendered only when something fails, so a
// successful read allocates nothing but the records themselves.

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeskKit/DecodeError.hpp"
#include "VeskKit/Enumeration.hpp"

namespace vesk::json {

// One step from the document root to a value: a member name or an array index.
struct PathLink {
  const PathLink* parent = nullptr;
  std::string_view key{};
  std::size_t index = 0;
  bool isIndex = false;

  // "runs[3].startedAt"; "" at the root.
  [[nodiscard]] std::string render() const;
};

// Holds the first failure of one decode. A quiet failure only notes that something failed,
// for readers that drop what fails and would waste time describing it.
struct Failure {
  std::optional<DecodeError> error{};
  bool quiet = false;
};

// A JSON value with its place in the document.
class Value {
 public:
  Value(simdjson::dom::element element, const PathLink& at, Failure& failure)
      : element_(element), at_(&at), failure_(&failure) {}

  [[nodiscard]] simdjson::dom::element element() const { return element_; }
  [[nodiscard]] const PathLink& at() const { return *at_; }
  [[nodiscard]] Failure& failure() const { return *failure_; }
  [[nodiscard]] bool isNull() const { return element_.is_null(); }

  // Records `message` at this value's path (only the first failure is kept); returns false.
  bool fail(std::string_view message) const;

 private:
  simdjson::dom::element element_;
  const PathLink* at_;
  Failure* failure_;
};

bool read(const Value& value, std::string& out);
bool read(const Value& value, double& out);
bool read(const Value& value, bool& out);
// Integers accept any JSON number whose value is a whole number within the type's range
// (3 and 3.0 read as 3; 2.5 and 1e300 fail).
bool read(const Value& value, std::int32_t& out);
bool read(const Value& value, std::int64_t& out);

// An enumeration with raw texts: a string that `fromRaw<E>` knows.
template <class E>
requires std::is_enum_v<E>
bool read(const Value& value, E& out) {
  std::string_view raw;
  if (value.element().get_string().get(raw) != simdjson::SUCCESS) {
    return value.fail("expected a string");
  }
  std::optional<E> found = fromRaw<E>(raw);
  if (!found) return value.fail("unknown value \"" + std::string(raw) + "\"");
  out = *found;
  return true;
}

// An optional value: null reads as none.
bool read(const Value& value, std::optional<std::string>& out);
template <class T>
bool read(const Value& value, std::optional<T>& out) {
  if (value.isNull()) {
    out.reset();
    return true;
  }
  T inner{};
  if (!read(value, inner)) return false;
  out = std::move(inner);
  return true;
}

template <class T>
bool read(const Value& value, std::vector<T>& out) {
  simdjson::dom::array array;
  if (value.element().get_array().get(array) != simdjson::SUCCESS) {
    return value.fail("expected an array");
  }
  out.clear();
  out.reserve(array.size());
  std::size_t index = 0;
  for (simdjson::dom::element element : array) {
    PathLink at{.parent = &value.at(), .index = index++, .isIndex = true};
    T item{};
    if (!read(Value(element, at, value.failure()), item)) return false;
    out.push_back(std::move(item));
  }
  return true;
}

template <class T>
bool read(const Value& value, std::map<std::string, T>& out) {
  simdjson::dom::object object;
  if (value.element().get_object().get(object) != simdjson::SUCCESS) {
    return value.fail("expected an object");
  }
  out.clear();
  for (auto [key, element] : object) {
    PathLink at{.parent = &value.at(), .key = key};
    T item{};
    if (!read(Value(element, at, value.failure()), item)) return false;
    out.emplace(std::string(key), std::move(item));  // of a repeated key the first counts
  }
  return true;
}

// Reads the members of one JSON object into a record:
//   Members m(value);
//   m.required("name", out.name).optional("url", out.url);
//   return m.ok();
// The calls only register the fields; ok() walks the object once, matching each key against
// the fields (trying the one after the last match first, since writers keep their order), and
// then reports a required field that never came as "missing". Unknown keys are ignored; of
// a repeated key the first occurrence counts. An absent or null optional reads as none.
class Members {
 public:
  explicit Members(const Value& value) : value_(value) {}

  template <class T>
  Members& required(std::string_view key, T& out) {
    add(key, &out, &readInto<T>, nullptr);
    return *this;
  }

  template <class T>
  Members& optional(std::string_view key, std::optional<T>& out) {
    add(key, &out, &readInto<std::optional<T>>, &resetOptional<T>);
    return *this;
  }

  // Reads the object into the registered fields; false after the first failure.
  [[nodiscard]] bool ok();

 private:
  static constexpr std::size_t kMaxFields = 24;

  // Trivial, so that the table costs nothing to set up: only the first count_ are written.
  struct Field {
    std::string_view key;
    void* target;
    bool (*read)(const Value&, void*);
    void (*reset)(void*);  // set for optional fields
    bool seen;
  };

  template <class T>
  static bool readInto(const Value& value, void* target) {
    return read(value, *static_cast<T*>(target));
  }
  template <class T>
  static void resetOptional(void* target) {
    static_cast<std::optional<T>*>(target)->reset();
  }

  void add(std::string_view key, void* target, bool (*reader)(const Value&, void*),
           void (*reset)(void*));
  Field* find(std::string_view key, std::size_t& hint);

  Value value_;
  std::array<Field, kMaxFields> fields_;
  std::size_t count_ = 0;
  bool overflow_ = false;
};

// Parses `text` into `parser`'s document, as simdjson does, with one exception: a string
// escape of half a surrogate pair without its other half (a high one not followed by a low
// escape, a low one not preceded by a high one), which JavaScript writers leave where they cut
// a string inside a pair, reads as U+FFFD. Every other fault fails as simdjson reports it.
// `padded`: `text` is followed by SIMDJSON_PADDING readable bytes and is parsed where it lies;
// otherwise it is copied. The element does not refer to `text`; it lives until the parser's
// next parse.
[[nodiscard]] simdjson::simdjson_result<simdjson::dom::element> parse(simdjson::dom::parser& parser,
                                                                      std::string_view text,
                                                                      bool padded);

// Parses `text` (copied once into simdjson's padded buffer) and reads the whole document
// as T. A text that is not JSON fails with an empty path and simdjson's own words.
template <class T>
std::expected<T, DecodeError> decode(std::string_view text) {
  // simdjson copies the text with memcpy, which must not be given the null pointer of an
  // empty std::string_view{}, not even for zero bytes.
  if (text.data() == nullptr) text = "";
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (auto code = parse(parser, text, false).get(root); code != simdjson::SUCCESS) {
    return std::unexpected(DecodeError{.path = "", .message = simdjson::error_message(code)});
  }
  Failure failure;
  PathLink at;
  T out{};
  if (!read(Value(root, at, failure), out)) return std::unexpected(*failure.error);
  return out;
}

}  // namespace vesk::json
