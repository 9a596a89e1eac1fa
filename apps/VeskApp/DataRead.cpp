#include "apps/VeskApp/DataRead.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "VeskKit/VeskFiles.hpp"

namespace vesk::app {

void DataRead::recheckListener() { alive = state && VeskFiles::isAlive(state->pid); }

namespace {

const RunsChange kNoChange{};

}  // namespace

DataFiles::DataFiles(VeskPaths paths)
    : paths_(paths), runs_(std::move(paths)), runsChange_(&kNoChange) {}

bool DataFiles::refresh() {
  bool changed = false;
  std::error_code error;
  bool directory = std::filesystem::is_directory(paths_.home, error);
  changed |= directory != read_.directory;
  read_.directory = directory;

  std::int64_t now = FileStamp::now();
  std::optional<FileStamp> stamp = FileStamp::of(paths_.state());
  if (!stamp || stamp != stateStamp_ || stateRacy_) {
    stateStamp_ = stamp;
    stateRacy_ = stamp && stamp->racyAt(now);
    std::optional<ListenerState> state = VeskFiles::state(paths_);
    changed |= state != read_.state;
    read_.state = std::move(state);
  }

  // runs.json is read only when its entry changed, and then decodes only what changed.
  // The records the last read removed are let go of by this one.
  RunsReader::Update runs = runs_.read();
  if (runs.changed) {
    changed = true;
    ++runsChanges_;
  }
  read_.records = runs.records;
  runsChange_ = &runs.change;
  runsDecoded_ = runs.decoded;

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
