#include "VeskKit/internal/Spawn.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <shared_mutex>

namespace vesk::platform {
namespace {

// Held shared while a pipe is made and marked close-on-exec, exclusively while a program
// starts: a child started in between would otherwise inherit the pipe's ends and hold the
// other run's output open for as long as it lives.
std::shared_mutex& spawnLock() {
  // Never destroyed: runs on detached threads may still use it while the process exits.
  static auto* const lock = new std::shared_mutex;
  return *lock;
}

}  // namespace

int closeOnExecPipe(int (&ends)[2]) {
  std::shared_lock lock(spawnLock());
  if (::pipe(ends) != 0) return errno;
  for (int end : ends) {
    if (::fcntl(end, F_SETFD, FD_CLOEXEC) != 0) {
      int failure = errno;
      ::close(ends[0]);
      ::close(ends[1]);
      return failure;
    }
  }
  return 0;
}

int spawn(pid_t& pid, const char* path, const posix_spawn_file_actions_t* actions,
          const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  std::unique_lock lock(spawnLock());
  return ::posix_spawn(&pid, path, actions, attributes, argv, envp);
}

StartOrder::StartOrder() { spawnLock().lock(); }
StartOrder::~StartOrder() { spawnLock().unlock(); }

}  // namespace vesk::platform
