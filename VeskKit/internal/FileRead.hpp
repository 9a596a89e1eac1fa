#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

namespace vesk {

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
