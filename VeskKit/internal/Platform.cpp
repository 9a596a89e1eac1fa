/*
 * Answers questions about the host from the environment and the password database. Home directory
 * and login shell share one lookup by real user id, passwordField, whose empty result means no
 * answer. Nothing is cached between calls.
 */
#include "VeskKit/internal/Platform.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace vesk::platform {
namespace {

// The size test spares the root: "/h//" gives "/h", but "//" gives "/".
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// One field of the password-database entry of the real user id, or "" when there is none.
std::string passwordField(char* passwd::*field) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A missing entry is no error: getpwuid_r returns 0 and leaves `found` null.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->*field == nullptr) {
    return {};
  }
  // The field points into `buffer`, so it is copied out before `buffer` is freed.
  return found->*field;
}

}  // namespace

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return withoutTrailingSlashes(home);
  }
  if (std::string directory = passwordField(&passwd::pw_dir); !directory.empty()) {
    return withoutTrailingSlashes(std::move(directory));
  }
  return "/";
}

std::string joined(std::string_view directory, std::string_view tail) {
  if (tail.empty()) return std::string(directory);
  while (directory.ends_with('/')) directory.remove_suffix(1);
  return std::string(directory) + std::string(tail);
}

std::map<std::string, std::string> environment() {
  std::map<std::string, std::string> table;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    // Splitting at the first "=" leaves later ones in the value: "A=b=c" gives "b=c".
    table.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return table;
}

std::string_view backendName() { return VESK_PLATFORM_NAME; }

std::optional<std::string> loginShell() {
  std::string shell = passwordField(&passwd::pw_shell);
  if (shell.empty()) return std::nullopt;
  return shell;
}

}  // namespace vesk::platform
