/*
 * Passes watch requests to a platform::FolderEvents object on a libuv loop, and keeps beside it
 * the active flag and last error that the getters return.
 */
#include "VeskKit/FolderWatcher.hpp"

#include <uv.h>

#include <utility>

#include "VeskKit/internal/FolderEvents.hpp"

namespace vesk {

// The system's part is the loop's to free (FolderEvents::close); what is kept here goes with
// the watcher.
struct FolderWatcher::Impl {
  platform::FolderEvents& events;
  bool watching = false;
  std::error_code error{};
};

FolderWatcher::FolderWatcher(std::function<void()> onChange, uv_loop_s* loop)
    : impl_(std::make_unique<Impl>(Impl{
          .events = platform::FolderEvents::open(loop != nullptr ? loop : uv_default_loop(),
                                                 std::move(onChange)),
      })) {}

// Impl holds only a reference, so destroying it would not end the events object; close must be
// called here.
FolderWatcher::~FolderWatcher() { impl_->events.close(); }

void FolderWatcher::watch(const std::filesystem::path& directory, InPlaceWrites inPlaceWrites) {
  // Cleared first and set again only on an empty error code: after a failed watch, isWatching() is
  // false even if an earlier watch was active.
  impl_->watching = false;
  impl_->error = impl_->events.watch(directory, inPlaceWrites);
  impl_->watching = !impl_->error;
}

void FolderWatcher::stop() {
  impl_->events.stop();
  impl_->watching = false;
}

bool FolderWatcher::isWatching() const { return impl_->watching; }

std::error_code FolderWatcher::error() const { return impl_->error; }

}  // namespace vesk
