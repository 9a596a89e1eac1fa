#pragma once

// Waiting for a child with a deadline while another thread may ask the wait to end early.
// Part of the platform seam: on Linux a process descriptor turns readable when the child
// exits; elsewhere the child is looked at in short steps.

#include <sys/types.h>

#include "VeskKit/internal/WakeUp.hpp"

namespace vesk::platform {

// Waits for child `pid` of this process to exit, without reaping it.
class ChildExit {
 public:
  explicit ChildExit(pid_t pid);
  ~ChildExit();
  ChildExit(const ChildExit&) = delete;
  ChildExit& operator=(const ChildExit&) = delete;

  // Blocks until the child may have exited, `wakeUp` is readable, or `timeoutMs` passed (-1:
  // no limit); returns whether `wakeUp` is readable. It may return early: the caller asks
  // waitid() whether the child exited, and waits again when not.
  bool await(const WakeUp& wakeUp, int timeoutMs);

 private:
  // Each backend uses one of the two.
  [[maybe_unused]] int descriptor_ = -1;  // readable once the child exits, where there is one
  [[maybe_unused]] int steps_ = 0;        // waits so far, where the child is looked at in steps
};

}  // namespace vesk::platform
