#pragma once

// Pipes and program starts that keep every descriptor where it belongs: a pipe end made for
// one child is never inherited by another child started at the same time on another thread.
// Part of the platform seam: Linux makes a close-on-exec pipe in one call; elsewhere the flag
// is set after the pipe is made, and `spawn` waits until no pipe is between the two steps.

#include <spawn.h>
#include <sys/types.h>

namespace vesk::platform {

// Makes a pipe whose two ends are close-on-exec; 0, or the errno of the failure (then no
// descriptor is left open).
[[nodiscard]] int closeOnExecPipe(int (&ends)[2]);

// posix_spawn with the same arguments and result, ordered with closeOnExecPipe. Every program
// that this process starts with posix_spawn while other threads may make pipes goes through
// here.
[[nodiscard]] int spawn(pid_t& pid, const char* path, const posix_spawn_file_actions_t* actions,
                        const posix_spawnattr_t* attributes, char* const argv[],
                        char* const envp[]);

// Orders a program started by other means than `spawn` (libuv's uv_spawn, say) with
// closeOnExecPipe in the same way, for as long as it lives. Not reentrant: hold one at a time
// on a thread, and never around a call of `spawn`.
class StartOrder {
 public:
  StartOrder();
  ~StartOrder();
  StartOrder(const StartOrder&) = delete;
  StartOrder& operator=(const StartOrder&) = delete;
};

}  // namespace vesk::platform
