#pragma once

// The stand-in's side of the data directory. Every file is replaced whole: written to a
// temporary file beside it, then renamed over it, so a reader never sees half a file. The
// listener and the settings commands write runs.json and settings.json alike: each takes the
// directory's lock, reads the file afresh, changes it and replaces it, so that neither undoes
// a change the other made meanwhile.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "VeskKit/VeskPaths.hpp"

namespace vesk::standin {

class DataDirectory {
 public:
  // An exclusive lock on the data directory, held until the object is destroyed.
  class Lock {
   public:
    explicit Lock(int descriptor) : descriptor_(descriptor) {}
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // False when the lock file could not be made or locked.
    [[nodiscard]] bool held() const { return descriptor_ >= 0; }

   private:
    int descriptor_;
  };

  explicit DataDirectory(VeskPaths paths) : paths_(std::move(paths)) {}

  [[nodiscard]] const VeskPaths& paths() const { return paths_; }
  // The stand-in's own settings, kept beside the listener's files.
  [[nodiscard]] std::filesystem::path settings() const { return paths_.home / "settings.json"; }
  // One line per applied settings command: the argument list as a JSON array.
  [[nodiscard]] std::filesystem::path appliedLog() const { return paths_.home / "applied.ndjson"; }
  // Empty; other processes of the stand-in lock it (flock) while they change a file.
  [[nodiscard]] std::filesystem::path lockFile() const { return paths_.home / ".veskctl.lock"; }

  // Takes the lock, waiting while another process of the stand-in holds it; makes the data
  // directory and the lock file when missing.
  [[nodiscard]] Lock lock() const;

  // Replaces `file` with `contents` (temporary file + rename), making folders as needed.
  // Returns false when that fails.
  static bool replace(const std::filesystem::path& file, std::string_view contents);
  // Adds `line` and a line feed at the end of `file`, by replacing it whole.
  static bool appendLine(const std::filesystem::path& file, std::string_view line);

  // Sets or clears the pause flag.
  bool setPaused(bool paused) const;
  // Adds the argument list to the applied log.
  bool logApplied(const std::vector<std::string>& arguments) const;

 private:
  VeskPaths paths_;
};

}  // namespace vesk::standin
