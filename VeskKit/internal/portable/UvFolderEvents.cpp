#include "VeskKit/internal/portable/UvFolderEvents.hpp"

#include <cassert>
#include <utility>

namespace vesk::platform {
namespace {

constexpr std::chrono::milliseconds kSettleTime{50};

std::error_code systemError(int code) { return {code, std::system_category()}; }

}  // namespace

FolderEvents& FolderEvents::open(uv_loop_s* loop, std::function<void()> onChange) {
  return *new UvFolderEvents(loop, std::move(onChange));
}

std::optional<std::chrono::milliseconds> FolderEvents::settleTime() { return kSettleTime; }

UvFolderEvents::UvFolderEvents(uv_loop_t* loop, std::function<void()> onChange)
    : onChange_(std::move(onChange)), loopThread_(std::this_thread::get_id()) {
  uv_fs_event_init(loop, &event_);
  uv_check_init(loop, &batchEnd_);
  uv_timer_init(loop, &settled_);
  event_.data = batchEnd_.data = settled_.data = this;
}

std::error_code UvFolderEvents::watch(const std::filesystem::path& directory,
                                      FolderWatcher::InPlaceWrites inPlaceWrites) {
  stop();
  loopThread_ = std::this_thread::get_id();
  if (int status = uv_fs_event_start(&event_, onEvent, directory.c_str(), 0); status != 0) {
    return systemError(-status);
  }
  inPlaceWrites_ = inPlaceWrites;
  return {};
}

void UvFolderEvents::stop() {
  // A stopped handle is given none of the events libuv read but has not handed out yet.
  uv_fs_event_stop(&event_);
  uv_check_stop(&batchEnd_);
  uv_timer_stop(&settled_);
}

void UvFolderEvents::close() {
  stop();
  for (uv_handle_t* handle :
       {reinterpret_cast<uv_handle_t*>(&event_), reinterpret_cast<uv_handle_t*>(&batchEnd_),
        reinterpret_cast<uv_handle_t*>(&settled_)}) {
    uv_close(handle, onClosed);
  }
}

// libuv calls once per event, in the poll phase; the check phase that follows it ends the
// batch. A failure of the system's watch (status < 0) may hide changes: it counts as one.
void UvFolderEvents::onEvent(uv_fs_event_t* handle, const char* /*name*/, int events, int status) {
  auto* self = static_cast<UvFolderEvents*>(handle->data);
  assert(std::this_thread::get_id() == self->loopThread_);
  bool entry = status < 0 || (events & UV_RENAME) != 0;
  bool written = (events & UV_CHANGE) != 0;
  using Writes = FolderWatcher::InPlaceWrites;
  if (entry || (written && self->inPlaceWrites_ == Writes::asTheyCome)) {
    uv_check_start(&self->batchEnd_, onBatchEnd);
  } else if (written && self->inPlaceWrites_ == Writes::whenClosed) {
    // The loop's time is whole milliseconds taken before its poll: brought up to now, and one
    // more, the rest is never shorter than the settle time.
    uv_update_time(handle->loop);
    uv_timer_start(&self->settled_, onSettled, static_cast<std::uint64_t>(kSettleTime.count()) + 1,
                   0);
  }
}

void UvFolderEvents::onBatchEnd(uv_check_t* handle) {
  auto* self = static_cast<UvFolderEvents*>(handle->data);
  uv_check_stop(handle);
  // The call may stop, re-watch or close; nothing here is touched after it.
  if (self->onChange_) self->onChange_();
}

void UvFolderEvents::onSettled(uv_timer_t* handle) {
  auto* self = static_cast<UvFolderEvents*>(handle->data);
  if (self->onChange_) self->onChange_();
}

void UvFolderEvents::onClosed(uv_handle_t* handle) {
  auto* self = static_cast<UvFolderEvents*>(handle->data);
  assert(std::this_thread::get_id() == self->loopThread_);
  if (--self->openHandles_ == 0) delete self;
}

std::error_code FolderEvents::watch(const std::filesystem::path& directory,
                                    FolderWatcher::InPlaceWrites inPlaceWrites) {
  return static_cast<UvFolderEvents&>(*this).watch(directory, inPlaceWrites);
}
void FolderEvents::stop() { static_cast<UvFolderEvents&>(*this).stop(); }
void FolderEvents::close() { static_cast<UvFolderEvents&>(*this).close(); }

}  // namespace vesk::platform
