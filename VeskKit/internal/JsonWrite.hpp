#pragma once

// Writing our records as JSON with json::Writer. A writer for type T is an overload
// `void write(json::Writer&, const T&)` found by argument-dependent lookup or here.
// `member` writes one object member and leaves out an absent optional.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "VeskKit/internal/JsonWriter.hpp"

namespace vesk::json {

inline void write(Writer& w, std::string_view text) { w.string(text); }
inline void write(Writer& w, const char* text) { w.string(text); }
inline void write(Writer& w, const std::string& text) { w.string(text); }
inline void write(Writer& w, double value) { w.number(value); }
inline void write(Writer& w, bool value) { w.boolean(value); }
inline void write(Writer& w, std::int32_t value) { w.integer(value); }
inline void write(Writer& w, std::int64_t value) { w.integer(value); }

// An enumeration with raw texts.
template <class E>
requires std::is_enum_v<E>
void write(Writer& w, E value) { w.string(rawValue(value)); }

template <class T>
void write(Writer& w, const std::vector<T>& values) {
  w.beginArray();
  for (const T& value : values) write(w, value);
  w.endArray();
}

template <class T>
void write(Writer& w, const std::set<T>& values) {
  w.beginArray();
  for (const T& value : values) write(w, value);
  w.endArray();
}

template <class T>
void write(Writer& w, const std::map<std::string, T>& values) {
  w.beginObject();
  for (const auto& [key, value] : values) {
    w.key(key);
    write(w, value);
  }
  w.endObject();
}

template <class T>
void member(Writer& w, std::string_view key, const T& value) {
  w.key(key);
  write(w, value);
}

template <class T>
void member(Writer& w, std::string_view key, const std::optional<T>& value) {
  if (!value) return;
  w.key(key);
  write(w, *value);
}

// The whole document for one value.
template <class T>
std::string encode(const T& value) {
  Writer w;
  write(w, value);
  return w.take();
}

}  // namespace vesk::json
