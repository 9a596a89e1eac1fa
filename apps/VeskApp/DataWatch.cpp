#include "apps/VeskApp/DataWatch.hpp"

#include <sys/stat.h>

#include <system_error>

namespace vesk::app {
namespace {

// The directory itself when it is one, else the nearest folder above it that is.
std::filesystem::path nearestFolder(std::filesystem::path path) {
  std::error_code error;
  while (!std::filesystem::is_directory(path, error) && path.has_relative_path()) {
    path = path.parent_path();
  }
  return path;
}

}  // namespace

DataWatch::DataWatch(std::filesystem::path directory, std::function<void()> onChange,
                     uv_loop_s* loop)
    : onChange_(std::move(onChange)),
      watcher_(
          [this] {
            follow();
            if (onChange_) onChange_();
          },
          loop) {
  std::error_code error;
  directory_ = std::filesystem::absolute(directory, error).lexically_normal();
  if (error) directory_ = std::move(directory);
  // "a/b/" normalises to "a/b/": without the empty last part, the parent is "a".
  if (!directory_.has_filename() && directory_.has_relative_path()) {
    directory_ = directory_.parent_path();
  }
}

void DataWatch::start() { follow(); }

void DataWatch::stop() {
  watcher_.stop();
  watched_.clear();
  identity_.reset();
}

void DataWatch::follow() {
  auto identityOf = [](const std::filesystem::path& folder) -> std::optional<Identity> {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return std::nullopt;
    return Identity{.device = info.st_dev, .inode = info.st_ino};
  };
  // A folder may appear or go between the look and the watch; looking again after each new
  // watch catches that. The depth of the path bounds the rounds.
  for (int round = 0; round < 64; ++round) {
    std::filesystem::path target = nearestFolder(directory_);
    std::optional<Identity> identity = identityOf(target);
    if (target == watched_ && identity == identity_ && watcher_.isWatching()) return;
    watcher_.watch(target);
    watched_ = watcher_.isWatching() ? target : std::filesystem::path();
    identity_ = identity;
    if (!watcher_.isWatching()) return;
  }
}

}  // namespace vesk::app
