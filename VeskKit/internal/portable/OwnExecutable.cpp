#include "VeskKit/internal/OwnExecutable.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string_view>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace vesk::platform {
namespace {

// `path` with symbolic links and dot entries resolved; none when it names nothing.
std::optional<std::string> resolved(const char* path) {
  char* real = ::realpath(path, nullptr);
  if (real == nullptr) return std::nullopt;
  std::string result(real);
  ::free(real);
  return result;
}

bool isExecutableFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Where a shell found a command `name` (without a slash) along PATH: the first executable
// regular file; an empty entry is the working directory.
std::optional<std::string> alongPath(std::string_view name) {
  const char* path = ::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest = path;
  for (;;) {
    std::size_t colon = rest.find(':');
    std::string_view directory = rest.substr(0, colon);
    std::string candidate =
        (directory.empty() ? std::string(".") : std::string(directory)) + "/" + std::string(name);
    if (isExecutableFile(candidate)) {
      if (std::optional<std::string> found = resolved(candidate.c_str())) return found;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

std::string ownExecutable(const char* argv0) {
#ifdef __APPLE__
  std::uint32_t size = 0;
  ::_NSGetExecutablePath(nullptr, &size);
  std::string path(size, '\0');
  if (::_NSGetExecutablePath(path.data(), &size) == 0) {
    if (std::optional<std::string> found = resolved(path.c_str())) return *found;
  }
#endif
  if (argv0 == nullptr) return "";
  std::string_view given(argv0);
  std::optional<std::string> found;
  if (given.find('/') != std::string_view::npos) {
    found = resolved(argv0);
  } else if (!given.empty()) {
    found = alongPath(given);
  }
  return found.value_or(std::string(given));
}

}  // namespace vesk::platform
