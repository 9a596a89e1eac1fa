#pragma once

// Helpers for tests that start child processes or open descriptors.

#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string_view>

#include "tests/TempDir.hpp"

namespace vesk::testing {

// How many descriptors this process has open right now.
inline long openDescriptorCount() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                       std::filesystem::directory_iterator{});
}

// Whether this process has a child that has exited and was never reaped, or one that is
// still running.
inline bool hasChildren() { return ::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD; }

// Writes an executable script at `relative` in `directory`; returns its path.
inline std::filesystem::path writeScript(const TempDir& directory,
                                         const std::filesystem::path& relative,
                                         std::string_view text) {
  std::filesystem::path script = directory.write(relative, text);
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

}  // namespace vesk::testing
