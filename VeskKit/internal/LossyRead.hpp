#pragma once

#include "VeskKit/Lossy.hpp"
#include "VeskKit/internal/JsonRead.hpp"

namespace vesk {

// Reads a JSON array into `out.elements`, stepping over each element that does not read as T.
// Fails only when the value is not an array.
template <class T>
bool read(const json::Value& value, Lossy<T>& out) {
  simdjson::dom::array array;
  if (value.element().get_array().get(array) != simdjson::SUCCESS) {
    return value.fail("expected an array");
  }
  out.elements.clear();
  out.elements.reserve(array.size());
  std::size_t index = 0;
  for (simdjson::dom::element element : array) {
    // Each element fails on its own: its error is discarded with it.
    json::Failure failure{.quiet = true};
    json::PathLink at{.parent = &value.at(), .index = index++, .isIndex = true};
    T& item = out.elements.emplace_back();
    if (!read(json::Value(element, at, failure), item)) out.elements.pop_back();
  }
  return true;
}

}  // namespace vesk
