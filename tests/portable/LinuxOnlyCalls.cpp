// Everything the check of the portable build looks for, so that its test sees it found.

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

int linuxOnlyCalls(int (&ends)[2]);

int linuxOnlyCalls(int (&ends)[2]) {
  return ::pipe2(ends, O_CLOEXEC) + ::eventfd(0, 0) + ::inotify_init1(0) +
         static_cast<int>(::syscall(SYS_getpid)) + ::access("/proc/self/exe", F_OK);
}
