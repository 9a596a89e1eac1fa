#include "VeskKit/Outcome.hpp"

#include <array>

namespace vesk {

std::string_view rawValue(Outcome outcome) {
  switch (outcome) {
    case Outcome::done:
      return "done";
    case Outcome::failed:
      return "failed";
  }
  return "done";
}

template <>
std::span<const Outcome> allCases<Outcome>() {
  static constexpr std::array cases{Outcome::done, Outcome::failed};
  return cases;
}

template <>
std::optional<Outcome> fromRaw<Outcome>(std::string_view raw) {
  for (Outcome outcome : allCases<Outcome>()) {
    if (rawValue(outcome) == raw) return outcome;
  }
  return std::nullopt;
}

}  // namespace vesk
