#include "apps/VeskApp/DataRead.hpp"

#include <filesystem>
#include <system_error>

#include "VeskKit/VeskFiles.hpp"

namespace vesk::app {

DataRead DataRead::of(const VeskPaths& paths) {
  DataRead read;
  std::error_code error;
  read.directory = std::filesystem::is_directory(paths.home, error);
  read.state = VeskFiles::state(paths);
  read.records = VeskFiles::runs(paths);
  read.paused = VeskFiles::isPaused(paths);
  read.recheckListener();
  return read;
}

void DataRead::recheckListener() { alive = state && VeskFiles::isAlive(state->pid); }

}  // namespace vesk::app
