#pragma once

// Start at login on a Linux desktop: XDG autostart entries. The application's own item is the
// entry vesk-listen.desktop, which starts the launcher, with vesk-tray.desktop beside it, which
// brings the tray back too; the control tool's own item is any other active entry whose
// command is `veskctl listen` or `vesk listen`.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "VeskKit/LoginAction.hpp"
#include "VeskKit/LoginItem.hpp"

namespace vesk::app::Autostart {

inline constexpr std::string_view fileName = "vesk-listen.desktop";
inline constexpr std::string_view trayFileName = "vesk-tray.desktop";

// Where start at login writes and what its entries start.
struct Places {
  std::filesystem::path autostart{};  // the XDG autostart folder
  std::filesystem::path launcher{};   // vesk-listen
  std::filesystem::path tray{};       // vesk-tray
};

// $XDG_CONFIG_HOME/autostart when that is an absolute path, else ~/.config/autostart.
[[nodiscard]] std::filesystem::path folder();

// The present state, read from the entries in `folder`. An entry with Hidden=true or
// X-GNOME-Autostart-enabled=false is off. The application's item counts first when it is on,
// then the control tool's, then the application's item that is off.
[[nodiscard]] LoginItem state(const std::filesystem::path& folder);

// The entry that starts `launcher`, its path quoted as an Exec line wants it; nothing for a
// path holding a control character, which an entry cannot carry.
[[nodiscard]] std::optional<std::string> entry(const std::filesystem::path& launcher);
// The entry that starts the tray `tray`, quoted as `entry` quotes.
[[nodiscard]] std::optional<std::string> trayEntry(const std::filesystem::path& tray);

// What setting the start-at-login switch to `on` carries out in `item`'s state: on turns the
// application's item on, moving the control tool's over when that one is on; off is turnOff,
// after which nothing of Vesk starts at login.
[[nodiscard]] LoginAction switchTo(const LoginItem& item, bool on);

// Carries out `action` in `folder`. turnOn writes the application's entry and the tray's
// (atomically: a temporary file renamed over each); turnOff removes them and sets Hidden=true
// in the control tool's entries that are on, which stay for it to find (veskctl has no command
// that turns its own entry off); moveOver turns the application's entries on and hides the
// control tool's in the same way; approve needs nothing here. A tray entry that is off (the
// person hid it) is neither rewritten nor removed. On failure, what went wrong.
[[nodiscard]] std::expected<void, std::string> carryOut(LoginAction action,
                                                        const std::filesystem::path& folder,
                                                        const std::filesystem::path& launcher,
                                                        const std::filesystem::path& tray);

}  // namespace vesk::app::Autostart
