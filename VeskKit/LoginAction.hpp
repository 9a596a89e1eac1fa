#pragma once

#include <span>

#include "VeskKit/Enumeration.hpp"

namespace vesk {

// What the application can do about the start-at-login item. Which actions it offers in which
// state, and how it carries them out, are its own decisions.
enum class LoginAction { turnOn, turnOff, moveOver, approve };

// turnOn, turnOff, moveOver, approve.
template <>
std::span<const LoginAction> allCases<LoginAction>();

}  // namespace vesk
