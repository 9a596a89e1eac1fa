#pragma once

// The running program's own file. Part of the platform seam: Linux names it in /proc, macOS
// through the loader; elsewhere it is found from argv[0].

#include <string>

namespace vesk::platform {

// The running program's own file, symbolic links resolved: as the system knows it (Linux,
// macOS), else `argv0` resolved the way it was found (a path, or a name along PATH), else
// `argv0` as given ("" when `argv0` is null).
[[nodiscard]] std::string ownExecutable(const char* argv0);

}  // namespace vesk::platform
