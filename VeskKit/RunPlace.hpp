#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vesk {

// The repository and branch of the folder a run works in, and whether the folder is still
// there. Reads at most the folder's ".git" file and its git directory's "HEAD"; never runs git.
struct RunPlace {
  std::string repository{};             // a directory name
  std::optional<std::string> branch{};  // short name ("feature/x"); nothing when HEAD is detached
  bool exists = false;

  // A file's content as UTF-8 text, or nothing when it cannot be read (a directory included).
  using Read = std::function<std::optional<std::string>(const std::filesystem::path&)>;
  // Whether a location exists.
  using Exists = std::function<bool(const std::filesystem::path&)>;

  // The place of `folder`. When `folder`/.git is a file whose first non-empty line is
  // "gitdir: <dir>" (<dir> absolute, or relative to `folder`), the branch comes from
  // <dir>/HEAD ("ref: refs/heads/<branch>"), <dir> and <branch> trimmed of blanks and tabs
  // only (other white space is part of the name), the repository is the directory before
  // ".git/worktrees" in <dir>, and the folder exists without asking `exists`. Otherwise there
  // is no branch and `exists` decides. Where <dir> has no such layout, the repository comes
  // from the folder's path: the directory holding ".claude/worktrees/<name>", else the
  // folder's parent. Near the root the path's first component ("/" for an absolute path,
  // however many slashes begin it) stands in for any component before it. Nothing fails.
  [[nodiscard]] static RunPlace fromFolder(const std::filesystem::path& folder, const Read& read,
                                           const Exists& exists);
  // The same on the real file system: files are read whole when they are regular files,
  // decoded as UTF-8 with U+FFFD for ill-formed bytes; a path holding NUL neither reads nor
  // exists.
  [[nodiscard]] static RunPlace fromFolder(const std::filesystem::path& folder);

  bool operator==(const RunPlace&) const = default;
};

}  // namespace vesk
