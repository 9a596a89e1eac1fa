#include "VeskKit/internal/Spawn.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vesk::platform {

// pipe2 sets close-on-exec as it makes the pipe: no child can come in between, and starts
// need no order.
int closeOnExecPipe(int (&ends)[2]) { return ::pipe2(ends, O_CLOEXEC) == 0 ? 0 : errno; }

int spawn(pid_t& pid, const char* path, const posix_spawn_file_actions_t* actions,
          const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  return ::posix_spawn(&pid, path, actions, attributes, argv, envp);
}

StartOrder::StartOrder() = default;
StartOrder::~StartOrder() = default;

}  // namespace vesk::platform
