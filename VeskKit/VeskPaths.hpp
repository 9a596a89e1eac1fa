#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace vesk {

// Where the control tool keeps its data directory, and the files in it.
struct VeskPaths {
  std::filesystem::path home{};  // the data directory

  // "VESK_HOME" when the table has it with a non-empty value (taken as it stands: no "~"
  // expansion; a relative path counts from the current directory); otherwise the user's
  // home directory + "/Library/Application Support/Vesk".
  [[nodiscard]] static VeskPaths fromEnvironment(
      const std::map<std::string, std::string>& environment);
  // fromEnvironment of this process's environment.
  [[nodiscard]] static VeskPaths current();

  [[nodiscard]] std::filesystem::path state() const;       // home/state.json
  [[nodiscard]] std::filesystem::path runs() const;        // home/runs.json
  [[nodiscard]] std::filesystem::path paused() const;      // home/paused
  [[nodiscard]] std::filesystem::path runsFolder() const;  // home/runs
  // home/runs/<app>.<summons>.ndjson, the texts as they are. A name that would climb out of
  // runs/ (a ".." component, or a NUL) has its "/" written as "%2F" and NUL as "%00", so it
  // always names a file inside runs/.
  [[nodiscard]] std::filesystem::path steps(std::string_view app, std::string_view summons) const;

  bool operator==(const VeskPaths&) const = default;
};

}  // namespace vesk
