#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "VeskKit/Enumeration.hpp"

namespace vesk {

// How a recorded run ended. JSON carries the raw value.
enum class Outcome { done, failed };

// "done", "failed".
[[nodiscard]] std::string_view rawValue(Outcome outcome);

template <>
std::span<const Outcome> allCases<Outcome>();

}  // namespace vesk
