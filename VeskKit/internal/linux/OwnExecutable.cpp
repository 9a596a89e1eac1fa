#include "VeskKit/internal/OwnExecutable.hpp"

#include <filesystem>
#include <system_error>

namespace vesk::platform {

// The kernel names the file it started, symbolic links resolved, whatever argv[0] says.
std::string ownExecutable(const char* argv0) {
  std::error_code error;
  std::filesystem::path target = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && !target.empty()) return target.string();
  return argv0 != nullptr ? argv0 : "";
}

}  // namespace vesk::platform
