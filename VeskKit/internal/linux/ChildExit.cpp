#include "VeskKit/internal/ChildExit.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vesk::platform {

// A process descriptor becomes readable when the child exits (close-on-exec by nature).
// Called directly: this glibc's <sys/pidfd.h> lacks C linkage for C++ callers.
ChildExit::ChildExit(pid_t pid)
    : descriptor_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}

ChildExit::~ChildExit() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool ChildExit::await(const WakeUp& wakeUp, int timeoutMs) {
  pollfd entries[] = {{.fd = wakeUp.descriptor(), .events = POLLIN, .revents = 0},
                      {.fd = descriptor_, .events = POLLIN, .revents = 0}};
  // Without pidfd support (kernels before 5.3) the wait goes in short steps.
  if (descriptor_ < 0 && (timeoutMs < 0 || timeoutMs > 10)) timeoutMs = 10;
  int ready = ::poll(entries, descriptor_ >= 0 ? 2 : 1, timeoutMs);
  return ready > 0 && entries[0].revents != 0;
}

}  // namespace vesk::platform
