#pragma once

// Files mapped read-only, for readers that compare a file with the one before without copying
// either.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace vesk {

// The first `size` bytes of an open regular file, mapped read-only and private, followed by at
// least kPadding readable zero bytes (simdjson parses them in place). A file that shrinks while
// mapped never stops the process: the pages past its new end read as zeros, and shrank() tells
// that what was read of them is void. Unmapped when it goes.
class MappedFile {
 public:
  static constexpr std::size_t kPadding = 64;

  // The mapping, or nothing when the file cannot be mapped (the caller reads it instead).
  [[nodiscard]] static std::optional<MappedFile> map(int fd, std::size_t size);

  [[nodiscard]] std::string_view view() const { return {base_, size_}; }
  // Whether some of the bytes read so far came from past the file's end, after it shrank.
  [[nodiscard]] bool shrank() const;

  MappedFile(MappedFile&& other) noexcept
      : base_(std::exchange(other.base_, nullptr)),
        length_(std::exchange(other.length_, 0)),
        size_(std::exchange(other.size_, 0)),
        slot_(std::exchange(other.slot_, kNoSlot)) {}
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile();

 private:
  static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
  MappedFile(const char* base, std::size_t length, std::size_t size, std::size_t slot)
      : base_(base), length_(length), size_(size), slot_(slot) {}

  const char* base_;
  std::size_t length_;  // the whole reservation, padding included
  std::size_t size_;
  std::size_t slot_;  // where the SIGBUS handler finds this mapping
};

}  // namespace vesk
