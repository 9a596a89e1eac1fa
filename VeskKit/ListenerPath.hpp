#pragma once

// The search path of the user's interactive login shell, extended by the usual tool
// directories: what the control tool and the agents it starts look programs up in.

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::ListenerPath {

// Frames the shell's PATH in its output, so that start-up noise around it can be told apart.
inline constexpr std::string_view marker = "__VESK_PATH__";

// What the login shell is run with: an interactive login shell printing its PATH.
inline constexpr std::array<std::string_view, 2> arguments{
    "-ilc", "printf '__VESK_PATH__%s__VESK_PATH__' \"$PATH\""};

// After this long the shell gets SIGTERM; `killGrace` later, if still running, SIGKILL, and
// the read of its output ends then even if a process its start-up files left behind keeps
// the output open.
inline constexpr std::chrono::milliseconds timeout{10'000};
inline constexpr std::chrono::milliseconds killGrace{2'000};

// The shell used when the password database names none.
inline constexpr std::string_view fallbackShell = "/bin/zsh";

// Runs the current user's login shell (from the password database, else /bin/zsh) and
// returns the PATH it printed, or nothing when it cannot be started or prints no usable
// path. Blocks the calling thread while the shell runs, at most `timeout` + `killGrace`.
[[nodiscard]] std::optional<std::string> fromShell();

// The same with the given shell program.
[[nodiscard]] std::optional<std::string> fromShell(const std::filesystem::path& shell);

// The text between the first two markers of the shell's output, trimmed of white space and
// line breaks at both ends; nothing when the marker occurs fewer than twice or nothing but
// white space stands between.
[[nodiscard]] std::optional<std::string> parse(std::string_view output);

// The shell's path pieces (empty ones dropped), then the default tool directories for
// `home` (a path without trailing slash): $home/.bun/bin, $home/.local/bin,
// /opt/homebrew/bin, /usr/local/bin, /usr/bin, /bin, /usr/sbin, /sbin. Each entry is kept
// at its first occurrence (exact text comparison), joined with ":".
[[nodiscard]] std::string merged(const std::optional<std::string>& shellPath,
                                 std::string_view home);

// merged(fromShell(), the current home directory), computed once per process on first use
// (concurrent first uses run the shell once), then the same text for the life of the process.
[[nodiscard]] const std::string& value();

}  // namespace vesk::ListenerPath
