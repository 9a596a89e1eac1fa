#include "VeskKit/internal/ProcessEnd.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <uv.h>

#include <cerrno>
#include <optional>
#include <utility>

namespace vesk::platform {
namespace {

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

bool isGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

// POSIX tells a parent, through SIGCHLD, that a child of its own ended, and nothing about
// other processes. The signal is only watched for a child of this process, whose parent
// (the application) handles SIGCHLD anyway: libuv's handler takes the signal's disposition
// while the watch lasts.
struct ProcessEnd::Follower {
  pid_t pid = 0;
  std::function<void()> onEnd{};
  uv_signal_t childSignal{};
  uv_timer_t soon{};  // for a process that ended before the watch began
  int openHandles = 0;
  bool told = false;

  void tell() {
    if (told) return;
    told = true;
    uv_signal_stop(&childSignal);
    // The call may destroy the ProcessEnd; the follower lives on until its handles are closed.
    if (onEnd) onEnd();
  }

  // Every SIGCHLD of the process comes here, for whichever child; a child that another part
  // of the application reaped first is gone.
  static void onChildSignal(uv_signal_t* handle, int /*signal*/) {
    auto* follower = static_cast<Follower*>(handle->data);
    if (childHasExited(follower->pid).value_or(isGone(follower->pid))) follower->tell();
  }

  static void onClosed(uv_handle_t* handle) {
    auto* follower = static_cast<Follower*>(handle->data);
    if (--follower->openHandles == 0) delete follower;
  }
};

ProcessEnd::ProcessEnd(uv_loop_s* loop, std::int32_t pid, std::function<void()> onEnd)
    : follower_(nullptr) {
  std::optional<bool> exited = childHasExited(pid);
  bool endedAlready = exited.value_or(isGone(pid));
  if (!exited && !endedAlready) return;  // another's process: the owner looks at it

  auto* follower = new Follower{.pid = pid, .onEnd = std::move(onEnd)};
  uv_signal_init(loop, &follower->childSignal);
  uv_timer_init(loop, &follower->soon);
  follower->childSignal.data = follower->soon.data = follower;
  follower->openHandles = 2;
  follower_ = follower;
  // Watched before the second look, so that an exit between the two is not missed.
  if (!endedAlready &&
      uv_signal_start(&follower->childSignal, Follower::onChildSignal, SIGCHLD) == 0) {
    endedAlready = childHasExited(pid).value_or(true);
  }
  if (endedAlready) {
    uv_timer_start(
        &follower->soon, [](uv_timer_t* timer) { static_cast<Follower*>(timer->data)->tell(); }, 0,
        0);
  }
}

ProcessEnd::~ProcessEnd() {
  if (follower_ == nullptr) return;
  uv_close(reinterpret_cast<uv_handle_t*>(&follower_->childSignal), Follower::onClosed);
  uv_close(reinterpret_cast<uv_handle_t*>(&follower_->soon), Follower::onClosed);
}

bool ProcessEnd::isFollowing() const { return follower_ != nullptr; }

}  // namespace vesk::platform
