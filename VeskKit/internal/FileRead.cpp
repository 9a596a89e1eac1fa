#include "VeskKit/internal/FileRead.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace vesk {
namespace {

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<PaddedBytes> PaddedBytes::read(const std::filesystem::path& path) {
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (file.fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<std::size_t>(info.st_size) > kMaxSize) {
    return std::nullopt;
  }
  auto capacity = static_cast<std::size_t>(info.st_size);
  PaddedBytes result;
  // Not value-initialised: only the padding needs defined contents.
  result.bytes_.reset(new (std::nothrow) char[capacity + kPadding]);
  if (!result.bytes_) return std::nullopt;
  std::size_t filled = 0;
  while (filled < capacity) {
    ssize_t count = ::read(file.fd, result.bytes_.get() + filled, capacity - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;  // the file shrank while it was read
    filled += static_cast<std::size_t>(count);
  }
  std::memset(result.bytes_.get() + filled, 0, kPadding);
  result.size_ = filled;
  return result;
}

}  // namespace vesk
