#include "VeskKit/internal/ProcessEnd.hpp"

#include <sys/syscall.h>
#include <unistd.h>
#include <uv.h>

#include <utility>

namespace vesk::platform {

// A process descriptor turns readable when its process ends, whoever its parent is.
struct ProcessEnd::Follower {
  uv_poll_t handle{};
  std::function<void()> onEnd{};
  int descriptor = -1;

  static void onReadable(uv_poll_t* handle, int /*status*/, int /*events*/) {
    auto* follower = static_cast<Follower*>(handle->data);
    uv_poll_stop(handle);
    // The call may destroy the ProcessEnd; the follower lives on until its handle is closed.
    if (follower->onEnd) follower->onEnd();
  }
};

ProcessEnd::ProcessEnd(uv_loop_s* loop, std::int32_t pid, std::function<void()> onEnd)
    : follower_(nullptr) {
  // Called directly: this glibc's <sys/pidfd.h> lacks C linkage for C++ callers.
  auto descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (descriptor < 0) return;
  auto* follower = new Follower{.onEnd = std::move(onEnd), .descriptor = descriptor};
  if (uv_poll_init(loop, &follower->handle, descriptor) != 0) {
    ::close(descriptor);
    delete follower;
    return;
  }
  follower->handle.data = follower;
  follower_ = follower;
  uv_poll_start(&follower->handle, UV_READABLE | UV_DISCONNECT, Follower::onReadable);
}

ProcessEnd::~ProcessEnd() {
  if (follower_ == nullptr) return;
  uv_close(reinterpret_cast<uv_handle_t*>(&follower_->handle), [](uv_handle_t* handle) {
    auto* follower = static_cast<Follower*>(handle->data);
    ::close(follower->descriptor);
    delete follower;
  });
}

}  // namespace vesk::platform
