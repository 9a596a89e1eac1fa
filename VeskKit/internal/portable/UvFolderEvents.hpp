#pragma once

// The portable backend of FolderEvents, on libuv's uv_fs_event_t: inotify on Linux (where it
// is tested), FSEvents on macOS, kqueue on the BSDs.
//
// What it sees, measured on Linux with libuv 1.44 (tests/FolderWatcherTests.cpp runs the same
// cases against both backends):
// - Entries added, removed or renamed, and the directory itself deleted or moved away: at once,
//   one onChange per batch (the events one pass of the loop reads), as the Linux backend.
// - Files written in place (InPlaceWrites::whenClosed): no system outside Linux tells when a
//   writer closes a file, so a file is reported once no write to it came for the settle time
//   (50 ms, never less), whether or not its writer still has it open; closing it reports
//   nothing more. A file written in one go (truncate and write, microseconds apart) is thus
//   read whole. A writer that pauses longer than the settle time in the middle of a file is
//   read torn, and read again whole after its next write settles. Each write puts the report
//   off again: a file written without a 50 ms pause is reported only when the writing stops.
// - asTheyCome: every write as it comes, and also a change of a file's attributes (chmod,
//   touch), which the Linux backend leaves out.
// What it cannot do:
// - A kernel queue that overflowed (thousands of changes unread) is dropped by libuv without a
//   word, where the Linux backend reports a change.
// - Even with InPlaceWrites::ignored the loop wakes for every write in the directory (libuv
//   always asks for them), though no call follows.
// - Two watchers on one loop that watch the same directory share libuv's kernel watch: after
//   one of them watches it again, events read before may still reach it.
// Not measured, as no Mac was at hand: FSEvents reports by path and merges an entry's flags,
// so on macOS the watch should follow a directory made anew at the path after the old one was
// deleted, and a write in place may come as an entry change. Both give more calls, never
// fewer; the owner reads again only what changed.

#include <uv.h>

#include <functional>
#include <thread>

#include "VeskKit/internal/FolderEvents.hpp"

namespace vesk::platform {

class UvFolderEvents final : public FolderEvents {
 public:
  UvFolderEvents(uv_loop_t* loop, std::function<void()> onChange);

  std::error_code watch(const std::filesystem::path& directory,
                        FolderWatcher::InPlaceWrites inPlaceWrites);
  void stop();
  void close();

 private:
  static void onEvent(uv_fs_event_t* handle, const char* name, int events, int status);
  static void onBatchEnd(uv_check_t* handle);
  static void onSettled(uv_timer_t* handle);
  static void onClosed(uv_handle_t* handle);

  std::function<void()> onChange_;
  uv_fs_event_t event_{};
  uv_check_t batchEnd_{};  // started by the first change of a batch
  uv_timer_t settled_{};   // restarted by each write in place, for whenClosed
  FolderWatcher::InPlaceWrites inPlaceWrites_ = FolderWatcher::InPlaceWrites::ignored;
  int openHandles_ = 3;  // until all three are closed
  std::thread::id loopThread_;
};

}  // namespace vesk::platform
