/*
 * Finds the configuration folder, reads whole files, and replaces a file through a synced
 * temporary one and a rename; failures come back as an empty optional or a message.
 */
#include "apps/VeskApp/TextFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "apps/VeskApp/Home.hpp"

namespace vesk::app {

namespace fs = std::filesystem;

fs::path configHome() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config == '/') return config;
  return fs::path(homeDirectory()) / ".config";
}

std::optional<std::string> readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file sets the fail bit on `text`, not on `in`, so it gives an empty string rather
  // than nothing.
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::expected<void, std::string> writeAtomically(const fs::path& file, std::string_view text) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error)
    return std::unexpected("can't make " + file.parent_path().string() + ": " + error.message());
  // In the same folder, because rename can't cross file systems.
  std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX"));
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected("can't write in " + file.parent_path().string());
  bool written = true;
  for (std::string_view rest = text; written && !rest.empty();) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    // After a short write the loop goes on with the rest; 0 counts as failure, so it can't spin.
    written = n > 0;
    if (written) rest.remove_prefix(static_cast<std::size_t>(n));
  }
  written = ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0 && written;
  // close comes before `written`, so the descriptor is closed even after a failed write.
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected("can't write " + file.string());
  }
  return {};
}

}  // namespace vesk::app
