#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "VeskKit/DecodeError.hpp"

namespace vesk {

// One progress line of a run: one JSON object per line of runs/<app>.<summons>.ndjson.
struct Step {
  double at = 0;  // carried, not interpreted
  std::string line{};

  [[nodiscard]] static std::expected<Step, DecodeError> decode(std::string_view json);
  [[nodiscard]] std::string encode() const;

  bool operator==(const Step&) const = default;
};

}  // namespace vesk
