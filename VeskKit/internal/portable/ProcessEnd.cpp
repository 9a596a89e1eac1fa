#include "VeskKit/internal/ProcessEnd.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <uv.h>

#include <cerrno>
#include <optional>
#include <utility>

#if defined(__APPLE__) || defined(__FreeBSD__)
#include <sys/event.h>
#define VESK_HAS_KQUEUE 1
#endif

namespace vesk::platform {
namespace {

// How often a process is looked at where the system cannot tell of its end.
constexpr std::uint64_t kLookEveryMs = 500;

// Whether child `pid` of this process has exited (reaped or not), without reaping it; none
// when it is not a child of this process, or the system reaps children itself.
std::optional<bool> childHasExited(pid_t pid) {
  siginfo_t info{};
  int result;
  do {
    result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (result < 0 && errno == EINTR);
  if (result == 0) return info.si_pid == pid;
  return std::nullopt;
}

// A child once it exited; another's process once it is gone (its parent reaped it).
bool hasEnded(pid_t pid) {
  return childHasExited(pid).value_or(::kill(pid, 0) != 0 && errno == ESRCH);
}

}  // namespace

// SIGCHLD belongs to the application: a handler of ours (libuv's uv_signal_t, or uv_spawn's
// own) would take its disposition for the whole process. kqueue follows any process by its
// pid without a signal; where there is none, a timer on the loop looks at the process.
struct ProcessEnd::Follower {
  pid_t pid = 0;
  std::function<void()> onEnd{};
  uv_timer_t look{};  // in steps, or once soon for a process that ended before the watch
#ifdef VESK_HAS_KQUEUE
  int queue = -1;
  uv_poll_t exit{};
#endif
  int openHandles = 0;
  bool told = false;

  void tell() {
    if (told) return;
    told = true;
    uv_timer_stop(&look);
#ifdef VESK_HAS_KQUEUE
    if (queue >= 0) uv_poll_stop(&exit);
#endif
    // The call may destroy the ProcessEnd; the follower lives on until its handles are closed.
    if (onEnd) onEnd();
  }

  static void onLook(uv_timer_t* timer) {
    auto* follower = static_cast<Follower*>(timer->data);
    if (hasEnded(follower->pid)) follower->tell();
  }

  static void onClosed(uv_handle_t* handle) {
    auto* follower = static_cast<Follower*>(handle->data);
    if (--follower->openHandles > 0) return;
#ifdef VESK_HAS_KQUEUE
    if (follower->queue >= 0) ::close(follower->queue);
#endif
    delete follower;
  }

#ifdef VESK_HAS_KQUEUE
  // Whether the kernel tells of the end through `queue`, on the loop. A kqueue is not
  // inherited by children.
  bool watchWithKqueue(uv_loop_s* loop) {
    queue = ::kqueue();
    if (queue < 0) return false;
    struct kevent change {};
    EV_SET(&change, pid, EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, nullptr);
    if (::kevent(queue, &change, 1, nullptr, 0, nullptr) != 0 ||
        uv_poll_init(loop, &exit, queue) != 0) {
      ::close(queue);
      queue = -1;
      return false;
    }
    exit.data = this;
    ++openHandles;
    uv_poll_start(&exit, UV_READABLE, [](uv_poll_t* handle, int /*status*/, int /*events*/) {
      static_cast<Follower*>(handle->data)->tell();
    });
    return true;
  }
#endif
};

ProcessEnd::ProcessEnd(uv_loop_s* loop, std::int32_t pid, std::function<void()> onEnd)
    : follower_(new Follower{.pid = pid, .onEnd = std::move(onEnd)}) {
  uv_timer_init(loop, &follower_->look);
  follower_->look.data = follower_;
  follower_->openHandles = 1;
  bool kernelTells = false;
#ifdef VESK_HAS_KQUEUE
  kernelTells = follower_->watchWithKqueue(loop);
#endif
  // Looked at after the watch began, so that an end in between is not missed; a child that
  // exited before (not yet reaped) counts as ended, and the kernel would not tell of it again.
  if (hasEnded(pid)) {
    uv_timer_start(&follower_->look, Follower::onLook, 0, 0);
  } else if (!kernelTells) {
    uv_timer_start(&follower_->look, Follower::onLook, kLookEveryMs, kLookEveryMs);
  }
}

ProcessEnd::~ProcessEnd() {
  uv_close(reinterpret_cast<uv_handle_t*>(&follower_->look), Follower::onClosed);
#ifdef VESK_HAS_KQUEUE
  if (follower_->queue >= 0) {
    uv_close(reinterpret_cast<uv_handle_t*>(&follower_->exit), Follower::onClosed);
  }
#endif
}

}  // namespace vesk::platform
