#pragma once

// The person's small text files (autostart entries, the tray's settings): read whole, and
// written so that a reader sees the old text or the new one, never a part.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::app {

// $XDG_CONFIG_HOME when that is an absolute path, else ~/.config.
[[nodiscard]] std::filesystem::path configHome();

// The whole of `file`, or nothing when it can't be read.
[[nodiscard]] std::optional<std::string> readFile(const std::filesystem::path& file);

// Writes `text` to a new file beside `file` (mode 0644, synced) and renames it over `file`,
// making the folder first. On failure, what went wrong; no temporary file stays behind.
[[nodiscard]] std::expected<void, std::string> writeAtomically(const std::filesystem::path& file,
                                                               std::string_view text);

}  // namespace vesk::app
