#include "apps/VeskApp/ListenerExit.hpp"

#include <sys/syscall.h>
#include <unistd.h>

namespace vesk::app {

ListenerExit::ListenerExit(uv_loop_t* loop, std::function<void()> onExit)
    : loop_(loop), onExit_(std::move(onExit)) {}

void ListenerExit::watch(std::int32_t pid) {
  if (pid == pid_) return;
  pid_ = pid;
  exit_.reset();
  if (pid <= 0) return;
  // A process descriptor turns readable when the process ends.
  long descriptor = ::syscall(SYS_pidfd_open, pid, 0);
  if (descriptor < 0) return;
  exit_ = std::make_unique<uv::Readable>(
      loop_, static_cast<int>(descriptor),
      [this] {
        exit_.reset();
        if (onExit_) onExit_();
      },
      true);
}

}  // namespace vesk::app
