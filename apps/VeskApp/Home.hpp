#pragma once

#include <string>

namespace vesk::app {

// The home directory: $HOME when set and not empty, else the password database's, else "/".
[[nodiscard]] std::string homeDirectory();

}  // namespace vesk::app
