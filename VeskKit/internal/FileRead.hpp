#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

struct stat;

namespace vesk {

// A regular file open for reading, by the rules of PaddedBytes::read: never a directory or a
// FIFO, never blocking, never larger than PaddedBytes::kMaxSize. Closed when it goes.
class ReadableFile {
 public:
  // The file, or nothing when it is missing, unreadable, not regular or too large; `info`
  // receives what fstat said of it.
  [[nodiscard]] static std::optional<ReadableFile> open(const std::filesystem::path& path,
                                                        struct stat& info);
  // Fills `into` with up to `count` bytes from `offset` on; fewer only at the end of the
  // file; nothing on a read error.
  [[nodiscard]] std::optional<std::size_t> read(char* into, std::size_t count,
                                                std::size_t offset);
  [[nodiscard]] int descriptor() const { return fd_; }

  ReadableFile(ReadableFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ReadableFile& operator=(ReadableFile&&) = delete;
  ~ReadableFile();

 private:
  explicit ReadableFile(int fd) : fd_(fd) {}
  int fd_;
};

// The bytes of one regular file, followed by `kPadding` readable bytes so that simdjson can
// parse them in place.
class PaddedBytes {
 public:
  static constexpr std::size_t kPadding = 64;
  // Files larger than this are treated as unreadable rather than exhausting memory.
  static constexpr std::size_t kMaxSize = std::size_t{1} << 30;

  [[nodiscard]] const char* data() const { return bytes_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::string_view view() const { return {bytes_.get(), size_}; }

  // The whole file, or nothing when it is missing, unreadable, not a regular file (a
  // directory or a FIFO never blocks the read), larger than kMaxSize or larger than the memory
  // that can be had for it. A file that grows while it is read is read up to the size it had
  // when opened. Never throws.
  [[nodiscard]] static std::optional<PaddedBytes> read(const std::filesystem::path& path);

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

// What `read()` gives, or `fallback` when memory runs out on the way (std::bad_alloc): readers
// never throw, and a file too large for the memory at hand counts as unreadable.
template <class T, class Read>
T unlessOutOfMemory(T fallback, const Read& read) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    return fallback;
  }
}

}  // namespace vesk
