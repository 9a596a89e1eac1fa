#pragma once

// A file read a window at a time through one buffer that is kept from read to read: a long-lived
// reader pays no page faults for fresh memory on each read, and holds a quarter of a megabyte
// however large the file is.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "VeskKit/internal/FileRead.hpp"

namespace vesk {

class FileWindow {
 public:
  // The most a window holds: far less than a large runs.json, and little to keep resident
  // between reads. A larger window saves only system calls: the bytes are copied either way.
  static constexpr std::size_t kCapacity = std::size_t{256} << 10;
  // Readable bytes after every view, as simdjson needs to parse it in place.
  static constexpr std::size_t kPadding = 64;

  // Starts reading `file`, of `size` bytes when it was opened. The file must outlive the read.
  void start(ReadableFile& file, std::size_t size);
  // Lets go of the file (the buffer stays) and of anything a view larger than the window needed.
  void stop();

  // The file's bytes [from, to), followed by kPadding readable bytes; valid until the next call.
  // Read from the file unless the window holds them: a window from `from` on when `forward`,
  // one that ends at `to` otherwise, so that the next views the caller asks for are in it too.
  // Bytes more than the window holds are read into memory of their own. Nothing when the file
  // is shorter than `to` now (it shrank while it was read) or cannot be read.
  [[nodiscard]] std::optional<std::string_view> view(std::size_t from, std::size_t to,
                                                     bool forward = true);
  // The file's bytes [from, to) read into memory of their own, leaving the window as it is;
  // valid until the next call. Nothing as for view().
  [[nodiscard]] std::optional<std::string_view> apart(std::size_t from, std::size_t to);
  // Whether [from, to) lies in the window as it is.
  [[nodiscard]] bool holds(std::size_t from, std::size_t to) const {
    return buffer_ != nullptr && from >= start_ && to <= start_ + filled_;
  }

 private:
  struct Free {
    void operator()(char* bytes) const;
  };
  using Bytes = std::unique_ptr<char, Free>;
  // Reads [from, to) into `into` and zeroes the padding after it; false when short.
  bool fill(char* into, std::size_t from, std::size_t to);

  ReadableFile* file_ = nullptr;
  std::size_t size_ = 0;
  Bytes buffer_{};
  std::size_t capacity_ = 0;
  std::size_t start_ = 0;   // the file offset of the window
  std::size_t filled_ = 0;  // how many bytes it holds
  Bytes large_{};           // a view larger than the window, until the next view
};

}  // namespace vesk
