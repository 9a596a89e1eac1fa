#include "apps/VeskApp/DataRead.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "VeskKit/VeskFiles.hpp"

namespace vesk::app {
namespace {

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::int64_t nowNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

}  // namespace

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{.device = info.st_dev,
                   .inode = info.st_ino,
                   .size = info.st_size,
                   .modifiedNs = nanoseconds(info.st_mtim),
                   .changedNs = nanoseconds(info.st_ctim)};
}

bool FileStamp::racyAt(std::int64_t nowNs) const {
  // Ticks are up to 10 ms on the usual Linux file systems, and one or two seconds on those
  // that keep no fraction of a second.
  bool wholeSeconds = modifiedNs % 1'000'000'000 == 0 && changedNs % 1'000'000'000 == 0;
  std::int64_t margin = wholeSeconds ? 2'000'000'000 : 100'000'000;
  return std::max(modifiedNs, changedNs) >= nowNs - margin;
}

bool FileStamp::racyNow() const { return racyAt(nowNanoseconds()); }

void DataRead::recheckListener() { alive = state && VeskFiles::isAlive(state->pid); }

DataFiles::DataFiles(VeskPaths paths) : paths_(paths), runs_(std::move(paths)) {}

bool DataFiles::refresh() {
  bool changed = false;
  std::error_code error;
  bool directory = std::filesystem::is_directory(paths_.home, error);
  changed |= directory != read_.directory;
  read_.directory = directory;

  std::int64_t now = nowNanoseconds();
  std::optional<FileStamp> stamp = FileStamp::of(paths_.state());
  if (!stamp || stamp != stateStamp_ || stateRacy_) {
    stateStamp_ = stamp;
    stateRacy_ = stamp && stamp->racyAt(now);
    std::optional<ListenerState> state = VeskFiles::state(paths_);
    changed |= state != read_.state;
    read_.state = std::move(state);
  }

  // runs.json is read only when its entry changed, and then decodes only what changed.
  RunsReader::Update runs = runs_.read();
  if (runs.changed) {
    changed = true;
    ++runsChanges_;
  }
  read_.records = runs.records;

  // The flag is an entry whose presence is all there is to read: its one look is the read.
  bool paused = VeskFiles::isPaused(paths_);
  changed |= paused != read_.paused;
  read_.paused = paused;

  changed |= recheckListener();
  return changed;
}

bool DataFiles::recheckListener() {
  bool before = read_.alive;
  read_.recheckListener();
  return read_.alive != before;
}

}  // namespace vesk::app
