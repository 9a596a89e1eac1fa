#pragma once

#include <string>
#include <vector>

namespace vesk::menu {

// Runs `steps` (argument lists, the program first, found on PATH) one after the other on this
// process's terminal, with its standard streams, so that sudo can ask for the password there;
// stops at the first that does not exit with 0. Requires: the terminal is in its normal mode.
// Returns a line per step run: "✓ <step>" or "✕ <step>: exited with status 1" (or why it could
// not start), made visible. Blocks until the steps are over.
[[nodiscard]] std::vector<std::string> runInTerminal(
    const std::vector<std::vector<std::string>>& steps);

}  // namespace vesk::menu
