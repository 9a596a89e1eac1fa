/*
 * Loads a regular file into memory with zeroed bytes after its contents. Opening checks the file
 * through its descriptor and reports its size, which fixes the buffer that the positional read
 * then fills. Failures come back as an empty optional.
 */
#include "VeskKit/internal/FileRead.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace vesk {

std::optional<ReadableFile> ReadableFile::open(const std::filesystem::path& path,
                                               struct stat& info) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat can reject
  // it.
  ReadableFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.fd_ < 0) return std::nullopt;
  if (::fstat(file.fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<std::size_t>(info.st_size) > PaddedBytes::kMaxSize) {
    return std::nullopt;
  }
  return file;
}

std::optional<std::size_t> ReadableFile::read(char* into, std::size_t count,
                                              std::size_t offset) {
  std::size_t filled = 0;
  while (filled < count) {
    // pread may return less than asked: with 10 bytes wanted and 4 got, the next pass asks for 6
    // at offset + 4.
    ssize_t got = ::pread(fd_, into + filled, count - filled, static_cast<off_t>(offset + filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;  // the file shrank while it was read
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<PaddedBytes> PaddedBytes::read(const std::filesystem::path& path) {
  struct stat info {};
  std::optional<ReadableFile> file = ReadableFile::open(path, info);
  if (!file) return std::nullopt;
  auto capacity = static_cast<std::size_t>(info.st_size);
  PaddedBytes result;
  // Not value-initialised: only the padding needs defined contents.
  result.bytes_.reset(new (std::nothrow) char[capacity + kPadding]);
  if (!result.bytes_) return std::nullopt;
  std::optional<std::size_t> filled = file->read(result.bytes_.get(), capacity, 0);
  if (!filled) return std::nullopt;
  // Zeros follow the bytes actually read: a 100-byte file cut to 40 gets them at 40 to 103, within
  // the 164 allocated.
  std::memset(result.bytes_.get() + *filled, 0, kPadding);
  result.size_ = *filled;
  return result;
}

}  // namespace vesk
