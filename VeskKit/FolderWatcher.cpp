#include "VeskKit/FolderWatcher.hpp"

#include <sys/inotify.h>
#include <unistd.h>
#include <uv.h>

#include <cerrno>
#include <utility>

namespace vesk {
namespace {

// The events a directory reports for its entries and for itself; writes inside a file are
// not entry changes.
constexpr std::uint32_t kEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// One active watch. It owns the inotify descriptor, which only its close callback closes,
// and holds the callback but not the watcher, so that the watcher may go away first.
struct Source {
  uv_poll_t handle{};
  int descriptor = -1;
  std::shared_ptr<const std::function<void()>> onChange;
};

// Reads every queued event; their content does not matter, only that some came.
void drain(int descriptor) {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    return;
  }
}

void onReadable(uv_poll_t* handle, int status, int /*events*/) {
  auto* source = static_cast<Source*>(handle->data);
  drain(source->descriptor);
  if (status < 0) return;
  // Held for the call: the callback may stop or destroy the watcher.
  std::shared_ptr<const std::function<void()>> onChange = source->onChange;
  if (*onChange) (*onChange)();
}

void onClosed(uv_handle_t* handle) {
  auto* source = static_cast<Source*>(handle->data);
  ::close(source->descriptor);
  delete source;
}

}  // namespace

struct FolderWatcher::Impl {
  uv_loop_t* loop = nullptr;
  std::shared_ptr<const std::function<void()>> onChange;
  Source* source = nullptr;
};

FolderWatcher::FolderWatcher(std::function<void()> onChange, uv_loop_s* loop)
    : impl_(std::make_unique<Impl>()) {
  impl_->loop = loop != nullptr ? loop : uv_default_loop();
  impl_->onChange = std::make_shared<const std::function<void()>>(std::move(onChange));
}

FolderWatcher::~FolderWatcher() { stop(); }

void FolderWatcher::watch(const std::filesystem::path& directory) {
  stop();
  int descriptor = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (descriptor < 0) return;
  if (::inotify_add_watch(descriptor, directory.c_str(), kEvents) < 0) {
    ::close(descriptor);
    return;
  }
  auto* source = new Source{.handle = {}, .descriptor = descriptor, .onChange = impl_->onChange};
  source->handle.data = source;
  if (uv_poll_init(impl_->loop, &source->handle, descriptor) != 0) {
    ::close(descriptor);
    delete source;
    return;
  }
  if (uv_poll_start(&source->handle, UV_READABLE, onReadable) != 0) {
    uv_close(reinterpret_cast<uv_handle_t*>(&source->handle), onClosed);
    return;
  }
  impl_->source = source;
}

void FolderWatcher::stop() {
  Source* source = std::exchange(impl_->source, nullptr);
  if (source == nullptr) return;
  uv_poll_stop(&source->handle);
  uv_close(reinterpret_cast<uv_handle_t*>(&source->handle), onClosed);
}

bool FolderWatcher::isWatching() const { return impl_->source != nullptr; }

}  // namespace vesk
