#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#include "VeskKit/FolderWatcher.hpp"

namespace vesk::app {

// Watches the data directory for changes of its entries, and of its files rewritten in place
// once their writer closes them. While the directory does not exist it watches the nearest
// folder above it that does, so that its creation is seen; after the directory is deleted,
// moved away or replaced, it follows the path again. All on the loop's thread.
class DataWatch {
 public:
  // `onChange` runs after each change, once the watch has moved to where it now belongs.
  DataWatch(std::filesystem::path directory, std::function<void()> onChange,
            uv_loop_s* loop = nullptr);

  // Starts watching; `onChange` is not called for what is there already.
  void start();
  void stop();

  // The folder watched now: the data directory or a folder above it; empty when stopped or
  // when nothing could be watched.
  [[nodiscard]] const std::filesystem::path& watched() const { return watched_; }
  // Why nothing could be watched; empty while a folder is watched.
  [[nodiscard]] std::error_code error() const { return watcher_.error(); }

 private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
  };

  void follow();

  std::filesystem::path directory_;  // absolute
  std::function<void()> onChange_;
  FolderWatcher watcher_;
  std::filesystem::path watched_{};
  std::optional<Identity> identity_{};
};

}  // namespace vesk::app
