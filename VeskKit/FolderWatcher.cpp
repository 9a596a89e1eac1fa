#include "VeskKit/FolderWatcher.hpp"

#include <sys/inotify.h>
#include <unistd.h>
#include <uv.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>

namespace vesk {
namespace {

// The events a directory reports for its entries and for itself; writes inside a file are
// not entry changes.
constexpr std::uint32_t kEntryEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

std::uint32_t eventsFor(FolderWatcher::InPlaceWrites inPlaceWrites) {
  switch (inPlaceWrites) {
    case FolderWatcher::InPlaceWrites::ignored:
      return kEntryEvents;
    case FolderWatcher::InPlaceWrites::whenClosed:
      return kEntryEvents | IN_CLOSE_WRITE;
    case FolderWatcher::InPlaceWrites::asTheyCome:
      // The data is there when IN_MODIFY is queued, so the close adds nothing to read.
      return kEntryEvents | IN_MODIFY;
  }
  return kEntryEvents;
}

std::error_code systemError(int code) { return {code, std::system_category()}; }

}  // namespace

// Lives from construction to the close callback of its poll handle, which may come after the
// watcher is gone; `onChange` is here so that a callback that destroys its watcher keeps
// running on live memory.
struct FolderWatcher::Impl {
  uv_loop_t* loop = nullptr;
  std::function<void()> onChange;
  // The inotify instance, opened by the first `watch`. Per-user instances are few (128 by
  // default, shared by all of the user's programs), so one serves every watch; it is
  // closed only by the poll handle's close callback. -1 until opened; `handle` is
  // initialised exactly when it is open.
  int descriptor = -1;
  uv_poll_t handle{};
  // The watch descriptor of the current watch, -1 when idle. The kernel hands them out
  // cyclically, so events that carry an earlier one belong to a removed watch.
  int current = -1;
  std::error_code error{};
  std::thread::id loopThread{};

  std::error_code open() {
    if (descriptor >= 0) return {};
    int opened = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (opened < 0) return systemError(errno);
    if (int status = uv_poll_init(loop, &handle, opened); status != 0) {
      ::close(opened);
      return systemError(-status);
    }
    handle.data = this;
    descriptor = opened;
    // The handle is the loop's from here on, and so is its close callback, even when no watch
    // is ever set up.
    loopThread = std::this_thread::get_id();
    return {};
  }

  // Reads every queued event; returns whether one of them concerns the current watch. A
  // queue that overflowed lost events, possibly of the current watch.
  bool drain() const {
    alignas(inotify_event) char buffer[16384];
    bool changed = false;
    for (;;) {
      ssize_t got = ::read(descriptor, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return changed;
      auto end = static_cast<std::size_t>(got);
      for (std::size_t at = 0; at + sizeof(inotify_event) <= end;) {
        inotify_event event{};
        std::memcpy(&event, buffer + at, sizeof event);
        changed =
            changed || (current >= 0 && (event.wd == current || (event.mask & IN_Q_OVERFLOW) != 0));
        at += sizeof(inotify_event) + event.len;
      }
    }
  }

  static void onReadable(uv_poll_t* handle, int status, int /*events*/) {
    auto* impl = static_cast<Impl*>(handle->data);
    assert(std::this_thread::get_id() == impl->loopThread);
    bool changed = impl->drain();
    if (status < 0 || !changed || !impl->onChange) return;
    // The call may stop, re-watch or destroy the watcher; nothing here is touched after it.
    impl->onChange();
  }

  static void onClosed(uv_handle_t* handle) {
    auto* impl = static_cast<Impl*>(handle->data);
    assert(std::this_thread::get_id() == impl->loopThread);
    ::close(impl->descriptor);
    delete impl;
  }
};

FolderWatcher::FolderWatcher(std::function<void()> onChange, uv_loop_s* loop)
    : impl_(std::make_unique<Impl>()) {
  impl_->loop = loop != nullptr ? loop : uv_default_loop();
  impl_->onChange = std::move(onChange);
}

FolderWatcher::~FolderWatcher() {
  stop();
  Impl* impl = impl_.release();
  if (impl->descriptor < 0) {
    delete impl;
    return;
  }
  uv_close(reinterpret_cast<uv_handle_t*>(&impl->handle), Impl::onClosed);
}

void FolderWatcher::watch(const std::filesystem::path& directory, InPlaceWrites inPlaceWrites) {
  stop();
  Impl& impl = *impl_;
  impl.error = impl.open();
  if (impl.error) return;
  int added = ::inotify_add_watch(impl.descriptor, directory.c_str(), eventsFor(inPlaceWrites));
  if (added < 0) {
    impl.error = systemError(errno);
    return;
  }
  impl.loopThread = std::this_thread::get_id();
  if (int status = uv_poll_start(&impl.handle, UV_READABLE, Impl::onReadable); status != 0) {
    ::inotify_rm_watch(impl.descriptor, added);
    impl.error = systemError(-status);
    return;
  }
  impl.current = added;
}

void FolderWatcher::stop() {
  Impl& impl = *impl_;
  if (impl.current < 0) return;
  // Fails harmlessly when the kernel already ended the watch (its directory was deleted).
  ::inotify_rm_watch(impl.descriptor, std::exchange(impl.current, -1));
  uv_poll_stop(&impl.handle);
}

bool FolderWatcher::isWatching() const { return impl_->current >= 0; }

std::error_code FolderWatcher::error() const { return impl_->error; }

}  // namespace vesk
