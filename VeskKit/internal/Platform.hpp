#pragma once

// The host services the library needs, in one place.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::platform {

// The current user's home directory: $HOME when set and not empty, else the password
// database's entry for the real user id, else "/". Never ends in "/" (except "/" itself).
[[nodiscard]] std::string homeDirectory();

// `directory` followed by `tail` (which begins with "/") with exactly one slash at the seam:
// "/h" and "/x" give "/h/x"; the root "/" and "/x" give "/x". An empty `tail` gives
// `directory` as it is.
[[nodiscard]] std::string joined(std::string_view directory, std::string_view tail);

// The process environment as a table (a later duplicate of a name is ignored).
[[nodiscard]] std::map<std::string, std::string> environment();

// The platform backend this library was built with: "linux" or "portable" (POSIX and libuv
// only, what a macOS build uses).
[[nodiscard]] std::string_view backendName();

// The login shell of the real user id as the password database names it; nothing when there
// is no entry or its shell field is empty.
[[nodiscard]] std::optional<std::string> loginShell();

}  // namespace vesk::platform
