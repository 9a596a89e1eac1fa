/*
 * Sends add to a kernel counter, which polls readable until a drain zeroes it.
 */
#include "VeskKit/internal/WakeUp.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vesk::platform {

// One eventfd both carries and holds the wake-up.
WakeUp::WakeUp() : read_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), write_(read_) {}

WakeUp::~WakeUp() {
  // write_ is this same descriptor, so one close ends both.
  if (read_ >= 0) ::close(read_);
}

void WakeUp::send() const {
  std::uint64_t one = 1;
  ssize_t written = ::write(write_, &one, sizeof one);
  static_cast<void>(written);
}

void WakeUp::drain() const {
  std::uint64_t count = 0;
  // After three sends the first read takes 3; the next finds zero and fails instead of blocking.
  while (::read(read_, &count, sizeof count) > 0) {
  }
}

}  // namespace vesk::platform
