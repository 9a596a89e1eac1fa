#pragma once

// Strict, typed reading of a simdjson DOM into our records.
//
// A reader for type T is an overload `bool read(Value value, T& out)` found by argument-
// dependent lookup or in namespace vesk::json. It either fills `out` and returns true, or
// records the first failure in `value`'s context and returns false. Paths for error
// messages are linked through the stack and rendered only when something fails, so a
// successful read allocates nothing but the records themselves.

#include <simdjson.h>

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

bool read(Value value, std::string& out);
bool read(Value value, double& out);
bool read(Value value, bool& out);
// Integers accept any JSON number whose value is a whole number within the type's range
// (3 and 3.0 read as 3; 2.5 and 1e300 fail).
bool read(Value value, std::int32_t& out);
bool read(Value value, std::int64_t& out);

// An enumeration with raw texts: a string that `fromRaw<E>` knows.
template <class E>
  requires std::is_enum_v<E>
bool read(Value value, E& out) {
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
template <class T>
bool read(Value value, std::optional<T>& out) {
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
bool read(Value value, std::vector<T>& out) {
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
bool read(Value value, std::map<std::string, T>& out) {
  simdjson::dom::object object;
  if (value.element().get_object().get(object) != simdjson::SUCCESS) {
    return value.fail("expected an object");
  }
  out.clear();
  for (auto [key, element] : object) {
    PathLink at{.parent = &value.at(), .key = key};
    T item{};
    if (!read(Value(element, at, value.failure()), item)) return false;
    out.insert_or_assign(std::string(key), std::move(item));
  }
  return true;
}

// Reads the members of one JSON object into a record:
//   Members m(value);
//   m.required("name", out.name);
//   m.optional("url", out.url);
//   return m.ok();
// After the first failure every further call does nothing. Unknown keys are ignored.
class Members {
 public:
  explicit Members(Value value);

  template <class T>
  Members& required(std::string_view key, T& out) {
    if (!ok_) return *this;
    simdjson::dom::element element;
    PathLink at{.parent = &value_.at(), .key = key};
    if (object_.at_key(key).get(element) != simdjson::SUCCESS) {
      ok_ = Value(element, at, value_.failure()).fail("missing");
      return *this;
    }
    ok_ = read(Value(element, at, value_.failure()), out);
    return *this;
  }

  // An optional member: absent or null reads as none.
  template <class T>
  Members& optional(std::string_view key, std::optional<T>& out) {
    if (!ok_) return *this;
    simdjson::dom::element element;
    if (object_.at_key(key).get(element) != simdjson::SUCCESS) {
      out.reset();
      return *this;
    }
    PathLink at{.parent = &value_.at(), .key = key};
    ok_ = read(Value(element, at, value_.failure()), out);
    return *this;
  }

  [[nodiscard]] bool ok() const { return ok_; }

 private:
  Value value_;
  simdjson::dom::object object_{};
  bool ok_ = false;
};

// Parses `text` (copied once into simdjson's padded buffer) and reads the whole document
// as T. A text that is not JSON fails with an empty path and simdjson's own words.
template <class T>
std::expected<T, DecodeError> decode(std::string_view text) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (auto code = parser.parse(text.data(), text.size()).get(root); code != simdjson::SUCCESS) {
    return std::unexpected(DecodeError{.path = "", .message = simdjson::error_message(code)});
  }
  Failure failure;
  PathLink at;
  T out{};
  if (!read(Value(root, at, failure), out)) return std::unexpected(*failure.error);
  return out;
}

}  // namespace vesk::json
