#include "VeskKit/internal/ChildExit.hpp"

#include <poll.h>
#include <sched.h>

namespace vesk::platform {

// POSIX has no descriptor for a child's exit, and SIGCHLD belongs to the application: the
// child is looked at in steps. The wait begins once its output has ended, so it has mostly
// exited or is about to: the first look comes after giving up the processor, the next ones
// every millisecond for 50 ms, and from then on every 8 ms.
ChildExit::ChildExit(pid_t /*pid*/) {}

ChildExit::~ChildExit() = default;

bool ChildExit::await(const WakeUp& wakeUp, int timeoutMs) {
  int step = steps_ == 0 ? 0 : steps_ <= 50 ? 1 : 8;
  if (steps_++ == 0) ::sched_yield();
  if (timeoutMs < 0 || timeoutMs > step) timeoutMs = step;
  pollfd entry{.fd = wakeUp.descriptor(), .events = POLLIN, .revents = 0};
  return ::poll(&entry, 1, timeoutMs) > 0 && entry.revents != 0;
}

}  // namespace vesk::platform
