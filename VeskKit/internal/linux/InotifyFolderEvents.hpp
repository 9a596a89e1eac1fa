#pragma once

// The Linux backend of FolderEvents: one inotify instance per watcher, polled by the loop.
// Sees everything FolderWatcher promises: entry changes, the directory itself deleted or
// moved away, files closed after writing (InPlaceWrites::whenClosed, so a torn file is never
// read) or every write (asTheyCome), and a queue that overflowed (reported as a change).

#include <uv.h>

#include <functional>
#include <thread>

#include "VeskKit/internal/FolderEvents.hpp"

namespace vesk::platform {

class InotifyFolderEvents final : public FolderEvents {
 public:
  InotifyFolderEvents(uv_loop_t* loop, std::function<void()> onChange);

  std::error_code watch(const std::filesystem::path& directory,
                        FolderWatcher::InPlaceWrites inPlaceWrites);
  void stop();
  void close();

 private:
  std::error_code open();
  bool drain() const;
  static void onReadable(uv_poll_t* handle, int status, int events);
  static void onClosed(uv_handle_t* handle);

  uv_loop_t* loop_;
  std::function<void()> onChange_;
  // The inotify instance, opened by the first `watch`. Per-user instances are few (128 by
  // default, shared by all of the user's programs), so one serves every watch; it is
  // closed only by the poll handle's close callback. -1 until opened; `handle_` is
  // initialised exactly when it is open.
  int descriptor_ = -1;
  uv_poll_t handle_{};
  // The watch descriptor of the current watch, -1 when idle. The kernel hands them out
  // cyclically, so events that carry an earlier one belong to a removed watch.
  int current_ = -1;
  std::thread::id loopThread_{};
};

}  // namespace vesk::platform
