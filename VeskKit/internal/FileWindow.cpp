/*
 * Serves byte ranges of a file out of one reused buffer. start() sets the file and forgets the
 * bytes of the last one; view() answers from the window or moves it over the range. Ranges longer
 * than kCapacity go through apart() into separate memory, which the next view frees.
 */
#include "VeskKit/internal/FileWindow.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vesk {

void FileWindow::Free::operator()(char* bytes) const { std::free(bytes); }

void FileWindow::start(ReadableFile& file, std::size_t size) {
  file_ = &file;
  size_ = size;
  start_ = 0;
  filled_ = 0;
  large_.reset();
}

void FileWindow::stop() {
  file_ = nullptr;
  filled_ = 0;
  large_.reset();
}

bool FileWindow::fill(char* into, std::size_t from, std::size_t to) {
  std::optional<std::size_t> got = file_->read(into, to - from, from);
  std::memset(into + (got ? *got : 0), 0, kPadding);
  return got && *got == to - from;
}

std::optional<std::string_view> FileWindow::apart(std::size_t from, std::size_t to) {
  large_.reset();
  if (file_ == nullptr || from > to || to > size_) return std::nullopt;
  large_.reset(static_cast<char*>(std::malloc(to - from + kPadding)));
  if (!large_) throw std::bad_alloc();
  if (!fill(large_.get(), from, to)) return std::nullopt;
  return std::string_view(large_.get(), to - from);
}

std::optional<std::string_view> FileWindow::view(std::size_t from, std::size_t to,
                                                 bool forward) {
  large_.reset();
  if (file_ == nullptr || from > to || to > size_) return std::nullopt;
  if (holds(from, to)) return std::string_view(buffer_.get() + (from - start_), to - from);
  if (to - from > kCapacity) return apart(from, to);
  // The buffer grows with the file, at least twofold each time, up to kCapacity, and stays for
  // the next read: a growing file does not cost fresh memory on every read.
  constexpr std::size_t kLeast = std::size_t{64} << 10;
  if (buffer_ == nullptr || capacity_ < std::min(kCapacity, size_)) {
    std::size_t want = std::min(kCapacity, std::max({size_, 2 * capacity_, kLeast}));
    // Freed before the new block is asked for, as its bytes are about to be replaced anyway; with
    // capacity_ at 0, a failed malloc leaves a state the next view can allocate from.
    buffer_.reset();
    capacity_ = 0;
    buffer_.reset(static_cast<char*>(std::malloc(want + kPadding)));
    if (!buffer_) throw std::bad_alloc();
    capacity_ = want;
  }
  std::size_t span = std::min(capacity_, size_);
  // Keeps the window inside the file: with size_ 1000 and span 256, a forward view from 900 starts
  // it at 744, and a backward one up to 100 at 0.
  start_ = forward ? std::min(from, size_ - span) : (to >= span ? to - span : 0);
  // Cleared before the read, which may overwrite the buffer and still fail: holds() must not vouch
  // for such bytes.
  filled_ = 0;
  if (!fill(buffer_.get(), start_, start_ + span)) return std::nullopt;
  filled_ = span;
  return std::string_view(buffer_.get() + (from - start_), to - from);
}

}  // namespace vesk
