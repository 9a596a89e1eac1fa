#pragma once

// Tells its owner that the entries of one directory changed, on the owner's event loop.

#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

struct uv_loop_s;

namespace vesk {

// Watches one directory at a time for entries that are added, removed or renamed, and for
// the directory itself being deleted or moved away; on request also for files of the
// directory written in place. All members are called on the thread that runs `loop`, and
// `onChange` runs there too: once per batch of changes that arrived together, with no delay
// and no rate limit. Changes made before a `watch` call are not reported:
// the owner reads what is there after calling it.
class FolderWatcher {
 public:
  // Whether a watch also reports files of the directory that are written in place (not
  // replaced by a rename); entries of its subfolders are never watched. Only Linux tells when
  // a writer closes a file: elsewhere `whenClosed` reports a file once no write to it came for
  // a short settle time (the portable backend's header gives it and its limits).
  enum class InPlaceWrites {
    ignored,     // only entry changes
    whenClosed,  // a file closed after writing: read a rewritten file once whole
    asTheyCome,  // every write, truncation or append, while the writer still has it open
  };

  // Idle until `watch`. `loop` must outlive the watcher and the close of its descriptor;
  // null means uv_default_loop().
  explicit FolderWatcher(std::function<void()> onChange, uv_loop_s* loop = nullptr);
  // Stops the current watch; the watcher's descriptor is closed when the loop next runs.
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Stops any earlier watch, then watches `directory`; late events of the earlier watch are
  // dropped. Never throws: a directory that cannot be watched (missing, not accessible, the
  // system's limit of watches reached, ...) leaves the watcher idle and `error()` says why.
  // After the directory is deleted or moved away the watch stays on the old directory, which
  // no longer follows the path; only a new `watch` moves to what is at the path then. Any
  // number of calls share one kernel instance (on Linux the watcher's own inotify descriptor,
  // kept from the first call to destruction; elsewhere libuv's, kept by the loop).
  void watch(const std::filesystem::path& directory,
             InPlaceWrites inPlaceWrites = InPlaceWrites::ignored);

  // Ends the current watch, if any; no call of `onChange` follows. Keeps `error()`.
  void stop();

  // Whether a watch is active.
  [[nodiscard]] bool isWatching() const;

  // Why the last `watch` left the watcher idle, as a system error (e.g. no such file or
  // directory, too many open files); empty before any `watch` and after one that succeeded.
  [[nodiscard]] std::error_code error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk
