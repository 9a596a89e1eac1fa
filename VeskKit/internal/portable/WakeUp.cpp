#include "VeskKit/internal/WakeUp.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "VeskKit/internal/Spawn.hpp"

namespace vesk::platform {

// A self-pipe: a byte written makes the read end readable until it is read back.
WakeUp::WakeUp() {
  int ends[2];
  if (closeOnExecPipe(ends) != 0) return;
  for (int end : ends) ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
  read_ = ends[0];
  write_ = ends[1];
}

WakeUp::~WakeUp() {
  if (read_ >= 0) ::close(read_);
  if (write_ >= 0) ::close(write_);
}

// A full pipe is readable already: the byte that did not fit is not missed.
void WakeUp::send() const {
  char one = 1;
  ssize_t written = ::write(write_, &one, 1);
  static_cast<void>(written);
}

void WakeUp::drain() const {
  char bytes[64];
  while (::read(read_, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace vesk::platform
