#include "VeskKit/internal/ChildWait.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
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

// POSIX has no descriptor for a child's exit, and SIGCHLD belongs to the application: the
// child is looked at in steps. The wait begins once its output has ended, so it has mostly
// exited or is about to: the first look comes after giving up the processor, the next ones
// every millisecond for 50 ms, and from then on every 8 ms.
ChildExit::ChildExit(pid_t pid) : pid_(pid) {}

ChildExit::~ChildExit() = default;

bool ChildExit::await(const WakeUp& wakeUp, int timeoutMs) {
  int step = steps_ == 0 ? 0 : steps_ <= 50 ? 1 : 8;
  if (steps_++ == 0) ::sched_yield();
  if (timeoutMs < 0 || timeoutMs > step) timeoutMs = step;
  pollfd entry{.fd = wakeUp.descriptor(), .events = POLLIN, .revents = 0};
  return ::poll(&entry, 1, timeoutMs) > 0 && entry.revents != 0;
}

}  // namespace vesk::platform
