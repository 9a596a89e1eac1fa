#pragma once

#include <csignal>
#include <filesystem>

#include "VeskKit/VeskPaths.hpp"
#include "apps/VeskApp/Autostart.hpp"
#include "apps/vesk-menu/Options.hpp"

namespace vesk::menu {

// The signals that end vesk-menu's loops: Ctrl-C, Ctrl-\, kill and the terminal hanging up.
inline constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// The full-screen menu on the terminal of standard input and output, until the person quits
// with q, a signal ends it or the terminal goes away; the terminal is then as it was found.
// veskctl is looked for first in `bundle`/Contents/Helpers; `login.launcher` is the vesk-listen
// that the l key starts, and `login` what setup's start at login writes; `opens` is the screen
// shown first. Runs the libuv default loop; its handles are closed on return, to be freed
// by the loop's next turn. Returns the exit status: 128 + the signal that ended it, 1 when
// standard input is not a terminal, else 0.
int runScreen(const VeskPaths& paths, const std::filesystem::path& bundle,
              const app::Autostart::Places& login, bool colour,
              Options::Opens opens = Options::Opens::menu);

}  // namespace vesk::menu
