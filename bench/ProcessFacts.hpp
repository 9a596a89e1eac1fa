#pragma once

// What the kernel tells about a process a benchmark started: its CPU time (all threads, in ns,
// from the process's CPU clock), whether it rests, its resident memory and where that goes, its
// descriptors and threads.

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace vesk::bench {

// CPU time of every thread of `pid` so far, in ns; -1 when the process is gone.
inline std::int64_t processCpuNs(pid_t pid) {
  clockid_t clock{};
  timespec used{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0) return -1;
  return static_cast<std::int64_t>(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
}

// A line of /proc/<pid>/status: kB for "VmRSS" and "VmHWM", a count for "Threads"; 0 when
// there is none.
inline double statusValue(pid_t pid, std::string_view key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
      return std::strtod(line.c_str() + key.size() + 1, nullptr);
    }
  }
  return 0;
}

// How many descriptors `pid` has open.
inline int openDescriptors(pid_t pid) {
  int count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error);
       !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    ++count;
  }
  return count;
}

// Whether every thread of `pid` sleeps (state S): none runs, waits for a processor or waits
// on the disk.
inline bool allThreadsSleep(pid_t pid) {
  std::error_code error;
  bool any = false;
  for (std::filesystem::directory_iterator task("/proc/" + std::to_string(pid) + "/task", error);
       !error && task != std::filesystem::directory_iterator(); task.increment(error)) {
    std::ifstream stat(task->path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name, which is in parentheses and may hold any byte.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'S') {
      return false;
    }
    any = true;
  }
  return any;
}

// Tells when a process has come to rest: all its threads sleep and its CPU clock stood still
// for `span`. A process woken by a change is runnable from the moment the change is made, so a
// rest seen after the change is the end of its work on it (a blocking call that takes longer
// than `span` without using the processor would end it early).
class RestWatch {
 public:
  using Clock = std::chrono::steady_clock;

  RestWatch(pid_t pid, Clock::duration span) : pid_(pid), span_(span) {}

  // Takes a sample now; whether the process has rested for the span up to now.
  bool resting() {
    Clock::time_point now = Clock::now();
    std::int64_t cpu = processCpuNs(pid_);
    if (cpu < 0) return true;  // gone: nothing more to wait for
    if (cpu != cpuNs_ || !allThreadsSleep(pid_)) {
      cpuNs_ = cpu;
      since_ = now;
      sleeping_ = false;
      return false;
    }
    if (!sleeping_) {
      sleeping_ = true;
      since_ = now;
    }
    return now - since_ >= span_;
  }
  // Since when it rests, once resting() said so.
  [[nodiscard]] Clock::time_point since() const { return since_; }
  [[nodiscard]] std::int64_t cpuNs() const { return cpuNs_; }

 private:
  pid_t pid_;
  Clock::duration span_;
  std::int64_t cpuNs_ = -1;
  bool sleeping_ = false;
  Clock::time_point since_{};
};

// Where a process's resident memory goes, in kB, from /proc/<pid>/smaps.
struct Resident {
  double total = 0;
  double heap = 0;       // the [heap] of the main allocator arena
  double anonymous = 0;  // other anonymous mappings: large blocks, other threads' arenas
  double dataFile = 0;   // mappings of the data file named to residentOf
  double files = 0;      // the program, its libraries and their data (ICU's among them)
  double other = 0;      // stacks and the rest
};

inline Resident residentOf(pid_t pid, std::string_view dataFile) {
  Resident resident;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  double* kind = &resident.other;
  for (std::string line; std::getline(smaps, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first.empty()) continue;
    if (first.back() != ':') {  // a mapping: address, permissions, offset, device, inode, path
      std::string skipped;
      for (int i = 0; i < 4; ++i) words >> skipped;
      std::string path;
      std::getline(words >> std::ws, path);
      kind = path.empty()                                           ? &resident.anonymous
             : path == "[heap]"                                     ? &resident.heap
             : !dataFile.empty() && path.find(dataFile) != path.npos ? &resident.dataFile
             : path.starts_with('/')                                ? &resident.files
                                                                    : &resident.other;
    } else if (first == "Rss:") {
      double kb = 0;
      words >> kb;
      *kind += kb;
      resident.total += kb;
    }
  }
  return resident;
}

}  // namespace vesk::bench
