#pragma once

// The kernel's notices of a directory's changes, as FolderWatcher needs them: one call per
// batch on a libuv loop. Part of the platform seam: inotify on Linux, libuv's uv_fs_event_t
// elsewhere; each backend's header says what its notices cover.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "VeskKit/FolderWatcher.hpp"

namespace vesk::platform {

class FolderEvents {
 public:
  // An idle follower on `loop` that calls `onChange` on the loop's thread, once per batch of
  // changes of its current watch. Freed by `close`, never by delete.
  [[nodiscard]] static FolderEvents& open(uv_loop_s* loop, std::function<void()> onChange);

  // How long a file written in place must have rested before InPlaceWrites::whenClosed
  // reports it; none where the system tells when a writer closes a file, which reports it.
  [[nodiscard]] static std::optional<std::chrono::milliseconds> settleTime();

  // Ends any earlier watch (dropping its late events), then watches `directory`; the error when
  // it cannot, which leaves it idle.
  std::error_code watch(const std::filesystem::path& directory,
                        FolderWatcher::InPlaceWrites inPlaceWrites);
  // Ends the current watch, if any; no call of `onChange` follows for it.
  void stop();
  // Stops, and leaves the object to the loop, which frees it once it has let go of the
  // object's handles: `onChange` may close the object it was called by.
  void close();

 protected:
  FolderEvents() = default;
  // The backend is chosen when the library is built and defines the calls above for its own
  // class, so they are not virtual.
  ~FolderEvents() = default;
};

}  // namespace vesk::platform
