/*
 * Gives run outcomes their raw text and lists them.
 */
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
  // Reached only by a value outside the enumerators, such as a cast integer.
  return "done";
}

template <>
std::span<const Outcome> allCases<Outcome>() {
  static constexpr std::array cases{Outcome::done, Outcome::failed};
  return cases;
}

}  // namespace vesk
