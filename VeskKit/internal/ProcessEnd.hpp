#pragma once

// Learning on a libuv loop that another process ended. Part of the platform seam: on Linux a
// process descriptor tells of any process; elsewhere only of a child of this process, through
// SIGCHLD, and the owner looks at other processes itself (kill(pid, 0)) when it wants to know.

#include <cstdint>
#include <functional>

struct uv_loop_s;

namespace vesk::platform {

class ProcessEnd {
 public:
  // Follows process `pid` (> 0): `onEnd` runs once on the loop's thread after it ends, or
  // soon after this call when it has ended already (a child not yet reaped counts as ended).
  // `loop` must outlive the handles, which are freed after destruction when the loop next runs.
  ProcessEnd(uv_loop_s* loop, std::int32_t pid, std::function<void()> onEnd);
  // No call of `onEnd` follows; it may destroy its own ProcessEnd.
  ~ProcessEnd();
  ProcessEnd(const ProcessEnd&) = delete;
  ProcessEnd& operator=(const ProcessEnd&) = delete;

  // Whether the end of the process will be told: false where the system cannot follow it.
  [[nodiscard]] bool isFollowing() const;

  struct Follower;

 private:
  Follower* follower_;  // owned by the loop once it holds a handle
};

}  // namespace vesk::platform
