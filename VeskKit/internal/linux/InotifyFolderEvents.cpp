#include "VeskKit/internal/linux/InotifyFolderEvents.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace vesk::platform {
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

FolderEvents& FolderEvents::open(uv_loop_s* loop, std::function<void()> onChange) {
  return *new InotifyFolderEvents(loop, std::move(onChange));
}

std::optional<std::chrono::milliseconds> FolderEvents::settleTime() { return std::nullopt; }

InotifyFolderEvents::InotifyFolderEvents(uv_loop_t* loop, std::function<void()> onChange)
    : loop_(loop), onChange_(std::move(onChange)) {}

std::error_code InotifyFolderEvents::open() {
  if (descriptor_ >= 0) return {};
  int opened = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (opened < 0) return systemError(errno);
  if (int status = uv_poll_init(loop_, &handle_, opened); status != 0) {
    ::close(opened);
    return systemError(-status);
  }
  handle_.data = this;
  descriptor_ = opened;
  // The handle is the loop's from here on, and so is its close callback, even when no watch
  // is ever set up.
  loopThread_ = std::this_thread::get_id();
  return {};
}

// Reads every queued event; returns whether one of them concerns the current watch. A queue
// that overflowed lost events, possibly of the current watch.
bool InotifyFolderEvents::drain() const {
  alignas(inotify_event) char buffer[16384];
  bool changed = false;
  for (;;) {
    ssize_t got = ::read(descriptor_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return changed;
    auto end = static_cast<std::size_t>(got);
    for (std::size_t at = 0; at + sizeof(inotify_event) <= end;) {
      inotify_event event{};
      std::memcpy(&event, buffer + at, sizeof event);
      changed =
          changed || (current_ >= 0 && (event.wd == current_ || (event.mask & IN_Q_OVERFLOW) != 0));
      at += sizeof(inotify_event) + event.len;
    }
  }
}

void InotifyFolderEvents::onReadable(uv_poll_t* handle, int status, int /*events*/) {
  auto* self = static_cast<InotifyFolderEvents*>(handle->data);
  assert(std::this_thread::get_id() == self->loopThread_);
  bool changed = self->drain();
  if (status < 0 || !changed || !self->onChange_) return;
  // The call may stop, re-watch or close; nothing here is touched after it.
  self->onChange_();
}

void InotifyFolderEvents::onClosed(uv_handle_t* handle) {
  auto* self = static_cast<InotifyFolderEvents*>(handle->data);
  assert(std::this_thread::get_id() == self->loopThread_);
  ::close(self->descriptor_);
  delete self;
}

std::error_code InotifyFolderEvents::watch(const std::filesystem::path& directory,
                                           FolderWatcher::InPlaceWrites inPlaceWrites) {
  stop();
  if (std::error_code error = open()) return error;
  int added = ::inotify_add_watch(descriptor_, directory.c_str(), eventsFor(inPlaceWrites));
  if (added < 0) return systemError(errno);
  loopThread_ = std::this_thread::get_id();
  if (int status = uv_poll_start(&handle_, UV_READABLE, onReadable); status != 0) {
    ::inotify_rm_watch(descriptor_, added);
    return systemError(-status);
  }
  current_ = added;
  return {};
}

void InotifyFolderEvents::stop() {
  if (current_ < 0) return;
  // Fails harmlessly when the kernel already ended the watch (its directory was deleted).
  ::inotify_rm_watch(descriptor_, std::exchange(current_, -1));
  uv_poll_stop(&handle_);
}

void InotifyFolderEvents::close() {
  stop();
  if (descriptor_ < 0) {
    delete this;
    return;
  }
  uv_close(reinterpret_cast<uv_handle_t*>(&handle_), onClosed);
}

std::error_code FolderEvents::watch(const std::filesystem::path& directory,
                                    FolderWatcher::InPlaceWrites inPlaceWrites) {
  return static_cast<InotifyFolderEvents&>(*this).watch(directory, inPlaceWrites);
}
void FolderEvents::stop() { static_cast<InotifyFolderEvents&>(*this).stop(); }
void FolderEvents::close() { static_cast<InotifyFolderEvents&>(*this).close(); }

}  // namespace vesk::platform
