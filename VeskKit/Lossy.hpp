#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "VeskKit/DecodeError.hpp"
#include "VeskKit/RunRecord.hpp"

namespace vesk {

// A JSON array read element by element: an element that does not read as T is stepped over
// (as a `Skip`) and the others are kept, in order, duplicates included. Only the top level
// must be an array. Available for T = RunRecord.
template <class T>
struct Lossy {
  // Reads any JSON value and keeps nothing.
  struct Skip {
    bool operator==(const Skip&) const = default;
  };

  std::vector<T> elements{};

  [[nodiscard]] static std::expected<Lossy, DecodeError> decode(std::string_view json);

  bool operator==(const Lossy&) const = default;
};

extern template struct Lossy<RunRecord>;

}  // namespace vesk
