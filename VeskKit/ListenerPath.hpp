#pragma once

// The search path of the user's interactive login shell, extended by the usual tool
// directories: what the control tool and the agents it starts look programs up in.

#include <array>
#include <chrono>
#include <cstddef>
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

// At most this much of the shell's output is kept (the marked PATH is far smaller); a shell
// that prints more is ended then, as at the time-out.
inline constexpr std::size_t outputLimit = std::size_t{4} << 20;

// The shell used when the password database names none.
inline constexpr std::string_view fallbackShell = "/bin/zsh";

// What asking a login shell gave.
struct ShellAnswer {
  std::string shell{};                // the program asked
  std::optional<std::string> path{};  // the PATH it printed, as fromShell gives it
  // When there is no path, why, in words that follow the shell's name in a sentence: "couldn't
  // be started: No such file or directory", "was still running after 10 s", "printed more than
  // 4 MiB", "printed no marked PATH". Empty when there is a path.
  std::string problem{};
  bool operator==(const ShellAnswer&) const = default;
};

// Runs the current user's login shell (from the password database, else /bin/zsh) and
// returns the PATH it printed, or nothing when it cannot be started or prints no usable
// path. Blocks the calling thread while the shell runs, at most `timeout` + `killGrace`.
// Never throws: any failure gives nothing.
[[nodiscard]] std::optional<std::string> fromShell();

// The same with the given shell program.
[[nodiscard]] std::optional<std::string> fromShell(const std::filesystem::path& shell);

// fromShell(), telling also which shell was asked and why it gave no path.
[[nodiscard]] ShellAnswer ask();
[[nodiscard]] ShellAnswer ask(const std::filesystem::path& shell);

// The text between the first two markers of the shell's output, trimmed of white space and
// line breaks at both ends; nothing when the marker occurs fewer than twice or nothing but
// white space stands between.
[[nodiscard]] std::optional<std::string> parse(std::string_view output);

// The shell's path pieces (empty ones dropped), then the default tool directories for
// `home`: $home/.bun/bin, $home/.local/bin, /opt/homebrew/bin, /usr/local/bin, /usr/bin,
// /bin, /usr/sbin, /sbin, with one slash at the seam however many `home` ends in (the home
// "/" gives /.bun/bin). Each entry is kept at its first occurrence (exact text comparison),
// joined with ":".
[[nodiscard]] std::string merged(const std::optional<std::string>& shellPath,
                                 std::string_view home);

// merged(fromShell(), the current home directory), computed once per process on first use
// (concurrent first uses run the shell once), then the same text for the life of the process.
[[nodiscard]] const std::string& value();

}  // namespace vesk::ListenerPath
