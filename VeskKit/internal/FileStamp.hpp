#pragma once

// Who a file is, for readers that read a file again only when it changed.

#include <cstdint>
#include <filesystem>
#include <optional>

struct stat;

namespace vesk {

// Two equal stamps mean the same bytes, unless the file was written so recently that a later
// write in the same tick of the file system's clock could keep its stamp (as git treats
// racily clean files): such a file has to be read and compared again.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // ns since 1970
  std::int64_t changedNs = 0;   // ns since 1970

  [[nodiscard]] static FileStamp of(const struct stat& info);
  // The stamp of the file at `file` (links followed); nothing when there is none.
  [[nodiscard]] static std::optional<FileStamp> of(const std::filesystem::path& file);
  // The file system's clock now, in ns since 1970.
  [[nodiscard]] static std::int64_t now();

  // Whether a write after `nowNs` could leave this stamp as it is.
  [[nodiscard]] bool racyAt(std::int64_t nowNs) const;
  // Whether a write now could leave this stamp as it is.
  [[nodiscard]] bool racyNow() const { return racyAt(now()); }

  bool operator==(const FileStamp&) const = default;
};

}  // namespace vesk
