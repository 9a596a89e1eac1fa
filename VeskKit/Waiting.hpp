#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "VeskKit/DecodeError.hpp"

namespace vesk {

// What a run in progress waits on the user for.
struct Waiting {
  double since = 0;    // when the wait began, ms since 1970-01-01 UTC
  std::string what{};  // free text; may be empty

  // Reads a JSON object with the keys "since" and "what".
  [[nodiscard]] static std::expected<Waiting, DecodeError> decode(std::string_view json);
  [[nodiscard]] std::string encode() const;

  bool operator==(const Waiting&) const = default;
};

}  // namespace vesk
