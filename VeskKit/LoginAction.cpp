/*
 * Lists the login actions in declaration order, as a span over an array with static storage.
 */
#include "VeskKit/LoginAction.hpp"

#include <array>

namespace vesk {

template <>
std::span<const LoginAction> allCases<LoginAction>() {
  static constexpr std::array cases{LoginAction::turnOn, LoginAction::turnOff,
                                    LoginAction::moveOver, LoginAction::approve};
  return cases;
}

}  // namespace vesk
