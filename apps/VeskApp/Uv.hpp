#pragma once

// libuv handles owned by one object each: made on a loop, closed when the owner goes away and
// freed once the loop has let go of them. Every callback runs on the loop's thread.

#include <unistd.h>
#include <uv.h>

#include <cstdint>
#include <functional>
#include <utility>

namespace vesk::app::uv {

namespace detail {

// The handle and its callback live together until the loop's close callback frees them.
template <class H>
struct Box {
  H handle{};
  std::function<void()> callback{};
  int descriptor = -1;  // closed with the handle when owned
};

template <class H>
class Owned {
 public:
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { close(); }

 protected:
  explicit Owned(std::function<void()> callback) : box_(new Box<H>{}) {
    box_->callback = std::move(callback);
    box_->handle.data = box_;
  }

  // After a failed init the handle is not the loop's: it is freed here, not by the loop.
  void adopt(int initResult) {
    if (initResult != 0) {
      delete box_;
      box_ = nullptr;
    }
  }

  void close() {
    if (box_ == nullptr) return;
    uv_close(reinterpret_cast<uv_handle_t*>(&std::exchange(box_, nullptr)->handle),
             [](uv_handle_t* handle) {
               auto* box = static_cast<Box<H>*>(handle->data);
               if (box->descriptor >= 0) ::close(box->descriptor);
               delete box;
             });
  }

  static void call(H* handle) { static_cast<Box<H>*>(handle->data)->callback(); }

  Box<H>* box_;
};

}  // namespace detail

// Calls back after a delay, and then again every `repeat` milliseconds when that is not 0.
class Timer : detail::Owned<uv_timer_t> {
 public:
  Timer(uv_loop_t* loop, std::function<void()> callback) : Owned(std::move(callback)) {
    adopt(uv_timer_init(loop, &box_->handle));
  }
  void start(std::uint64_t delayMs, std::uint64_t repeatMs = 0) {
    if (box_ != nullptr)
      uv_timer_start(
          &box_->handle, [](uv_timer_t* t) { call(t); }, delayMs, repeatMs);
  }
  void stop() {
    if (box_ != nullptr) uv_timer_stop(&box_->handle);
  }
};

// Calls back each time the process receives `signal`.
class Signal : detail::Owned<uv_signal_t> {
 public:
  Signal(uv_loop_t* loop, int signal, std::function<void()> callback) : Owned(std::move(callback)) {
    adopt(uv_signal_init(loop, &box_->handle));
    if (box_ != nullptr)
      uv_signal_start(
          &box_->handle, [](uv_signal_t* s, int) { call(s); }, signal);
  }
};

// Calls back while `descriptor` has something to read (or has hung up). With `owned`, the
// descriptor is closed with the handle, after the loop has stopped looking at it.
class Readable : detail::Owned<uv_poll_t> {
 public:
  Readable(uv_loop_t* loop, int descriptor, std::function<void()> callback, bool owned = false)
      : Owned(std::move(callback)) {
    int init = uv_poll_init(loop, &box_->handle, descriptor);
    if (init != 0 && owned) ::close(descriptor);
    adopt(init);
    if (box_ == nullptr) return;
    if (owned) box_->descriptor = descriptor;
    uv_poll_start(&box_->handle, UV_READABLE | UV_DISCONNECT,
                  [](uv_poll_t* p, int, int) { call(p); });
  }
  // Whether the loop took the descriptor.
  [[nodiscard]] bool active() const { return box_ != nullptr; }
};

// Calls back on the loop after `send` from any thread; sends that come together may give one
// call.
class Wakeup : detail::Owned<uv_async_t> {
 public:
  Wakeup(uv_loop_t* loop, std::function<void()> callback) : Owned(std::move(callback)) {
    adopt(uv_async_init(loop, &box_->handle, [](uv_async_t* a) { call(a); }));
  }
  // Requires: the Wakeup is alive (callers on other threads check that under their own lock).
  void send() {
    if (box_ != nullptr) uv_async_send(&box_->handle);
  }
};

}  // namespace vesk::app::uv
