#include "VeskKit/internal/FileStamp.hpp"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>

namespace vesk {
namespace {

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// POSIX names the times st_mtim and st_ctim; macOS st_mtimespec and st_ctimespec.
#ifdef __APPLE__
const timespec& modifiedTime(const struct stat& info) { return info.st_mtimespec; }
const timespec& changedTime(const struct stat& info) { return info.st_ctimespec; }
#else
const timespec& modifiedTime(const struct stat& info) { return info.st_mtim; }
const timespec& changedTime(const struct stat& info) { return info.st_ctim; }
#endif

}  // namespace

FileStamp FileStamp::of(const struct stat& info) {
  // dev_t is signed on macOS: its bits are kept, which is all that equality needs.
  return FileStamp{.device = static_cast<std::uint64_t>(info.st_dev),
                   .inode = info.st_ino,
                   .size = info.st_size,
                   .modifiedNs = nanoseconds(modifiedTime(info)),
                   .changedNs = nanoseconds(changedTime(info))};
}

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return of(info);
}

std::int64_t FileStamp::now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

bool FileStamp::racyAt(std::int64_t nowNs) const {
  // Ticks are up to 10 ms on the usual Linux file systems, and one or two seconds on those
  // that keep no fraction of a second (both fractions zero).
  bool wholeSeconds = modifiedNs % 1'000'000'000 == 0 && changedNs % 1'000'000'000 == 0;
  std::int64_t margin = wholeSeconds ? 2'000'000'000 : 100'000'000;
  return std::max(modifiedNs, changedNs) >= nowNs - margin;
}

}  // namespace vesk
