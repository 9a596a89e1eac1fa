#pragma once

// The host services the library needs, in one place.

#include <filesystem>
#include <map>
#include <string>

namespace vesk::platform {

// The current user's home directory: $HOME when set and not empty, else the password
// database's entry for the real user id, else "/". Never ends in "/" (except "/" itself).
[[nodiscard]] std::string homeDirectory();

// The process environment as a table (a later duplicate of a name is ignored).
[[nodiscard]] std::map<std::string, std::string> environment();

}  // namespace vesk::platform
