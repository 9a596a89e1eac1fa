#pragma once

// Tells its owner that the entries of one directory changed, on the owner's event loop.

#include <filesystem>
#include <functional>
#include <memory>

struct uv_loop_s;

namespace vesk {

// Watches one directory at a time for entries that are added, removed or renamed, and for
// the directory itself being deleted or moved away. Changes inside a file are not reported.
// All members are called on the thread that runs `loop`, and `onChange` runs there too: once
// per batch of changes that arrived together, with no delay and no rate limit.
class FolderWatcher {
 public:
  // Idle until `watch`. `loop` must outlive the watcher and the close of its last watch;
  // null means uv_default_loop().
  explicit FolderWatcher(std::function<void()> onChange, uv_loop_s* loop = nullptr);
  // Stops the current watch; its descriptor is closed when the loop next runs.
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Stops any earlier watch, then watches `directory`. A directory that cannot be watched
  // (missing, not accessible, ...) leaves the watcher idle, without error. After the directory
  // is deleted or moved away the watch stays on the old directory, which no longer follows
  // the path; only a new `watch` moves to what is at the path then.
  void watch(const std::filesystem::path& directory);

  // Ends the current watch, if any; no call of `onChange` follows. The watch's descriptor is
  // closed when the loop next runs.
  void stop();

  // Whether a watch is active.
  [[nodiscard]] bool isWatching() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk
