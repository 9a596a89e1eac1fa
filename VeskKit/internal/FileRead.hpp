#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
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
  // directory or a FIFO never blocks the read) or larger than kMaxSize. A file that grows
  // while it is read is read up to the size it had when opened.
  [[nodiscard]] static std::optional<PaddedBytes> read(const std::filesystem::path& path);

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

}  // namespace vesk
