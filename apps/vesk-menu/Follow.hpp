#pragma once

#include "VeskKit/VeskPaths.hpp"

namespace vesk::menu {

// Prints one line per notice on standard output as it happens, each notice once, until
// SIGINT, SIGQUIT, SIGTERM or SIGHUP comes or standard output goes away. Says on standard
// error once it follows. Runs the libuv default loop; its handles are closed on return, to be
// freed by the loop's next turn. Returns the exit status: 128 + the signal that ended it, 1
// when standard output went away.
int runFollow(const VeskPaths& paths);

}  // namespace vesk::menu
