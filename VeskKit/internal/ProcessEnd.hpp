#pragma once

// Learning on a libuv loop that another process ended, without a signal handler: SIGCHLD
// belongs to the application. Part of the platform seam: on Linux a process descriptor tells
// of the end, on macOS kqueue; elsewhere the process is looked at every half second.

#include <cstdint>
#include <functional>

struct uv_loop_s;

namespace vesk::platform {

class ProcessEnd {
 public:
  // Follows process `pid` (> 0): `onEnd` runs once on the loop's thread after it ends, or
  // soon after this call when it has ended already (a child not yet reaped counts as ended).
  // Where the process is looked at, another parent's zombie counts as running until reaped.
  // `loop` must outlive the handles, which are freed after destruction when the loop next runs.
  ProcessEnd(uv_loop_s* loop, std::int32_t pid, std::function<void()> onEnd);
  // No call of `onEnd` follows; it may destroy its own ProcessEnd.
  ~ProcessEnd();
  ProcessEnd(const ProcessEnd&) = delete;
  ProcessEnd& operator=(const ProcessEnd&) = delete;

  struct Follower;

 private:
  Follower* follower_;  // owned by the loop once it holds a handle
};

}  // namespace vesk::platform
