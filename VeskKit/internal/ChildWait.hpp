#pragma once

// Waiting for a child with a deadline while another thread may ask the wait to end early.
// Part of the platform seam: on Linux a process descriptor turns readable when the child
// exits and an eventfd carries the wake-up; elsewhere the wake-up is a self-pipe and the
// child is looked at in short steps.

#include <sys/types.h>

namespace vesk::platform {

// A wake-up that any thread sends and one thread waits for with poll(): its descriptor is
// readable from `send` until `drain`. Close-on-exec and never blocking. When the system
// refuses a descriptor, `descriptor()` is -1, which poll() skips, and `send` does nothing.
class WakeUp {
 public:
  WakeUp();
  ~WakeUp();
  WakeUp(const WakeUp&) = delete;
  WakeUp& operator=(const WakeUp&) = delete;

  [[nodiscard]] int descriptor() const { return read_; }
  // Any thread.
  void send() const;
  // Takes back every `send` so far.
  void drain() const;

 private:
  int read_ = -1;
  int write_ = -1;  // the same descriptor as read_ where one does both
};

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
  pid_t pid_;
  int descriptor_ = -1;  // readable once the child exits, where the system has one
  int steps_ = 0;        // waits so far, where the child is looked at in steps
};

}  // namespace vesk::platform
