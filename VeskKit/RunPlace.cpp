#include "VeskKit/RunPlace.hpp"

#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

#include "VeskKit/internal/FileRead.hpp"
#include "VeskKit/internal/Text.hpp"
#include "VeskKit/internal/Utf8.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

std::string_view firstNonEmptyLine(std::string_view text) {
  std::size_t start = 0;
  for (auto it = text::CodePoints(text).begin(); it != std::default_sentinel; ++it) {
    if (!text::isLineBreak(*it)) continue;
    if (it.offset() > start) return text.substr(start, it.offset() - start);
    start = it.nextOffset();
  }
  return text.substr(start);
}

// `line` without blanks and tabs at either end. Other white space (U+00A0, U+3000, ...) can be
// part of a directory or branch name and stays.
std::string_view trimmed(std::string_view line) {
  constexpr std::string_view kBlanks = " \t";
  std::size_t begin = line.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  return line.substr(begin, line.find_last_not_of(kBlanks) - begin + 1);
}

// What follows `prefix` on the first non-empty line of `text`, trimmed; nothing when that
// line does not begin with `prefix` or nothing follows it. Later lines are never looked at.
std::optional<std::string> valueAfter(std::string_view text, std::string_view prefix) {
  std::string_view line = firstNonEmptyLine(text);
  if (!line.starts_with(prefix)) return std::nullopt;
  std::string_view value = trimmed(line.substr(prefix.size()));
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

// The components of a path: "/" first for an absolute one, no empty ones.
std::vector<std::string> componentsOf(const fs::path& path) {
  std::vector<std::string> components;
  for (const fs::path& component : path) {
    if (component.empty()) continue;
    // The root however written: the standard library keeps "//" and "///" whole, as one
    // component, even after lexically_normal.
    if (component.native().find_first_not_of('/') == std::string::npos) {
      components.emplace_back("/");
    } else {
      components.push_back(component.string());
    }
  }
  return components;
}

// The component `fromEnd` places before the last (0: the last). Where the path is shorter,
// its first component stands in, so that nothing reaches before the start; "" for no path.
std::string componentFromEnd(const std::vector<std::string>& components, std::size_t fromEnd) {
  if (components.empty()) return {};
  return components[components.size() > fromEnd ? components.size() - 1 - fromEnd : 0];
}

// <folder>/../.. named ".claude/worktrees" gives the directory holding ".claude"; any other
// folder gives its parent. The path is taken lexically: ".." steps up a component.
std::string repositoryOfFolder(const fs::path& folder) {
  std::vector<std::string> components = componentsOf(folder.lexically_normal());
  if (components.size() >= 3 && componentFromEnd(components, 1) == "worktrees" &&
      componentFromEnd(components, 2) == ".claude") {
    return componentFromEnd(components, 3);
  }
  return componentFromEnd(components, 1);
}

// The <repository> of a git directory <repository>/.git/worktrees/<name>, taken at the last
// "worktrees" component; nothing for another layout.
std::optional<std::string> repositoryOfGitDirectory(const fs::path& gitDirectory) {
  std::vector<std::string> components = componentsOf(gitDirectory.lexically_normal());
  for (std::size_t i = components.size(); i-- > 0;) {
    if (components[i] != "worktrees") continue;
    if (i >= 2 && components[i - 1] == ".git") return components[i - 2];
    return std::nullopt;
  }
  return std::nullopt;
}

bool holdsNul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

}  // namespace

RunPlace RunPlace::fromFolder(const fs::path& folder, const Read& read, const Exists& exists) {
  std::optional<std::string> gitFile = read(folder / ".git");
  std::optional<std::string> gitDirectoryText =
      gitFile ? valueAfter(*gitFile, "gitdir:") : std::nullopt;
  if (!gitDirectoryText) {
    return RunPlace{
        .repository = repositoryOfFolder(folder), .branch = std::nullopt, .exists = exists(folder)};
  }
  fs::path gitDirectory(*gitDirectoryText);
  if (!gitDirectoryText->starts_with('/'))
    gitDirectory = (folder / gitDirectory).lexically_normal();

  std::optional<std::string> head = read(gitDirectory / "HEAD");
  std::optional<std::string> repository = repositoryOfGitDirectory(gitDirectory);
  return RunPlace{
      .repository = repository ? std::move(*repository) : repositoryOfFolder(folder),
      .branch = head ? valueAfter(*head, "ref: refs/heads/") : std::nullopt,
      .exists = true,
  };
}

RunPlace RunPlace::fromFolder(const fs::path& folder) {
  return fromFolder(
      folder,
      [](const fs::path& file) -> std::optional<std::string> {
        if (holdsNul(file)) return std::nullopt;
        return unlessOutOfMemory(std::optional<std::string>(), [&]() -> std::optional<std::string> {
          std::optional<PaddedBytes> bytes = PaddedBytes::read(file);
          if (!bytes) return std::nullopt;
          return utf8::decodeLossy(bytes->view());
        });
      },
      [](const fs::path& path) {
        std::error_code error;
        return !holdsNul(path) && fs::exists(path, error);
      });
}

}  // namespace vesk
