/*
 * Changes files by filling a temporary one and renaming it into place, and makes writers in
 * different processes take turns through flock. Appending, logging and setting the pause flag all
 * go through `replace`. None of them takes the lock: a caller must hold it from its read to its
 * write, or of two simultaneous appends the later rename drops the other's line.
 */
#include "testing/veskctl/DataDirectory.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "VeskKit/internal/FileRead.hpp"
#include "VeskKit/internal/JsonWrite.hpp"

namespace vesk::standin {
namespace {

// A write may take only part: of 10 bytes with 4 taken, the loop goes on with 6. Empty input
// succeeds at once.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

DataDirectory::Lock::~Lock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

DataDirectory::Lock DataDirectory::lock() const {
  std::error_code error;
  std::filesystem::create_directories(paths_.home, error);
  // Opened for reading only: closing a file opened for writing is a change that watchers of
  // the directory may be told about.
  int descriptor = ::open(lockFile().c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) return Lock(-1);
  int locked = 0;
  while ((locked = ::flock(descriptor, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    ::close(descriptor);
    return Lock(-1);
  }
  return Lock(descriptor);
}

bool DataDirectory::replace(const std::filesystem::path& file, std::string_view contents) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  // In the same folder, because rename cannot cross file systems.
  std::string temporary =
      (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool written = writeAll(fd, contents);
  // `close` stands first so that it runs even after a failed write.
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool DataDirectory::appendLine(const std::filesystem::path& file, std::string_view line) {
  std::string contents;
  if (std::optional<PaddedBytes> existing = PaddedBytes::read(file)) {
    contents.assign(existing->view());
  }
  contents.append(line);
  contents.push_back('\n');
  return replace(file, contents);
}

bool DataDirectory::setPaused(bool paused) const {
  if (paused) return replace(paths_.paused(), "");
  std::error_code error;
  std::filesystem::remove(paths_.paused(), error);
  // Removing a missing file is no error, so clearing twice succeeds.
  return !error;
}

bool DataDirectory::logApplied(const std::vector<std::string>& arguments) const {
  return appendLine(appliedLog(), json::encode(arguments));
}

}  // namespace vesk::standin
