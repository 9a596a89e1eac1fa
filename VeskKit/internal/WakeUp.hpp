#pragma once

// A wake-up that any thread sends to a thread waiting in poll(). Part of the platform seam: on
// Linux an eventfd carries it; elsewhere a self-pipe.

namespace vesk::platform {

// Its descriptor is readable from `send` until `drain`. Close-on-exec and never blocking. When
// the system refuses a descriptor, `descriptor()` is -1, which poll() skips, and `send` does
// nothing.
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

}  // namespace vesk::platform
