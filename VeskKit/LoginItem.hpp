#pragma once

#include <variant>

namespace vesk {

// What starts the listener at login: the application's own login item, the control tool's
// own one, or nothing. Finding the present state is the application's work.
struct LoginItem {
  // The application's login item is registered. `enabled`: it is active; `needsApproval`: the
  // user still has to allow it in the system settings.
  struct App {
    bool enabled = false;
    bool needsApproval = false;
    bool operator==(const App&) const = default;
  };
  // The control tool's own login item starts the listener.
  struct Veskctl {
    bool operator==(const Veskctl&) const = default;
  };
  // Nothing starts the listener at login.
  struct None {
    bool operator==(const None&) const = default;
  };

  static LoginItem app(bool enabled, bool needsApproval) { return {App{enabled, needsApproval}}; }
  static LoginItem veskctl() { return {Veskctl{}}; }
  static LoginItem none() { return {None{}}; }

  // The application's item when enabled (whether or not it needs approval); the control
  // tool's item always; nothing never.
  [[nodiscard]] bool isOn() const;

  std::variant<App, Veskctl, None> kind{None{}};
  bool operator==(const LoginItem&) const = default;
};

}  // namespace vesk
