#pragma once

#include <filesystem>
#include <string>

#include "VeskKit/VeskPaths.hpp"

struct uv_loop_s;

namespace vesk::tray {

// Where the tray finds what it starts and shows.
struct TrayPlaces {
  std::filesystem::path iconTheme{};  // holds hicolor/scalable/status/vesk-*.svg
  std::filesystem::path launcher{};   // vesk-listen, for the autostart entry and to listen now
  std::filesystem::path menu{};       // vesk-menu, for what is shown in a terminal
  std::filesystem::path bundle{};     // where veskctl is looked for first
  std::filesystem::path autostart{};  // the XDG autostart folder
  std::filesystem::path tray{};       // this program, for its own autostart entry
  std::filesystem::path settings{};   // the tray's own settings file, tray.conf
  std::filesystem::path settingsWindow{};  // vesk-settings, for "Set up…" and "Settings…"
};

// The bus name that makes one tray per session.
inline constexpr const char* kTrayBusName = "dev.vesk.Tray";

// Runs the tray on `loop` until Quit, SIGINT or SIGTERM, or until the session bus goes away.
// Returns the exit status; without a session bus, 1 with the reason on stderr. When another
// tray runs in the session (it owns kTrayBusName), says so on stderr and returns 0 at once.
int runTray(uv_loop_s* loop, const VeskPaths& paths, const TrayPlaces& places);

}  // namespace vesk::tray
