#include "apps/VeskApp/ListenerStart.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>

#include "VeskKit/internal/LauncherLog.hpp"
#include "VeskKit/internal/Spawn.hpp"

namespace vesk::app {
namespace {

namespace fs = std::filesystem;

// How long a launcher may take to get a listener going: the login shell's search path alone
// may take 10 seconds.
constexpr std::uint64_t kStartingMs = 30'000;
// The most of the log's new text looked at for the launcher's last line.
constexpr std::uintmax_t kLogTail = 4096;

std::optional<std::uintmax_t> sizeOf(const fs::path& file) {
  std::error_code error;
  std::uintmax_t size = fs::file_size(file, error);
  if (error) return std::nullopt;
  return size;
}

// The last line with text that the log got after it was `from` bytes long; "" for none.
std::string lastLineSince(const fs::path& log, std::optional<std::uintmax_t> from) {
  std::optional<std::uintmax_t> to = sizeOf(log);
  if (!to) return {};
  std::uintmax_t begin = from && *from <= *to ? *from : 0;  // a log started afresh: all of it
  begin = std::max(begin, *to > kLogTail ? *to - kLogTail : 0);
  std::ifstream in(log, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(begin));
  std::string text(static_cast<std::size_t>(*to - begin), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  std::size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

// Marks every descriptor above standard error close-on-exec: the listener outlives the front
// end and must not keep open what the front end was given (a pipe someone waits on to end, a
// terminal). Ours already are.
void closeOnExecAbove2() {
  auto mark = [](int descriptor) {
    int flags = ::fcntl(descriptor, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
  };
  if (DIR* open = ::opendir("/dev/fd")) {
    int own = ::dirfd(open);
    while (dirent* entry = ::readdir(open)) {
      char* end = nullptr;
      long descriptor = std::strtol(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0' && descriptor > 2 && descriptor != own)
        mark(static_cast<int>(descriptor));
    }
    ::closedir(open);
    return;
  }
  long most = std::min(::sysconf(_SC_OPEN_MAX), 65'536L);
  for (long descriptor = 3; descriptor < most; ++descriptor) mark(static_cast<int>(descriptor));
}

}  // namespace

struct ListenerStart::Child {
  uv_process_t process{};
  ListenerStart* owner = nullptr;
  std::optional<std::uintmax_t> logSize{};  // the log's size when it was started
};

fs::path launcherLog(const fs::path& home) {
  return platform::launcherLog(home.string(), std::getenv("XDG_STATE_HOME"));
}

ListenerStart::ListenerStart(uv_loop_t* loop, fs::path launcher, fs::path log,
                             std::function<void(const std::string&)> failed)
    : loop_(loop),
      launcher_(std::move(launcher)),
      log_(std::move(log)),
      failed_(std::move(failed)),
      giveUp_(loop, [this] {
        current_ = nullptr;
        fail(launcher_.filename().string() + " still runs, but no listener has started after " +
             std::to_string(kStartingMs / 1000) + " seconds");
      }) {}

ListenerStart::~ListenerStart() {
  for (Child* child : children_) {
    child->owner = nullptr;
    uv_close(reinterpret_cast<uv_handle_t*>(&child->process),
             [](uv_handle_t* handle) { delete static_cast<Child*>(handle->data); });
  }
}

void ListenerStart::start() {
  if (current_ != nullptr) return;
  failure_.clear();
  std::string file = launcher_.string();
  char* arguments[] = {file.data(), nullptr};
  uv_stdio_container_t stdio[3] = {};
  for (uv_stdio_container_t& stream : stdio) stream.flags = UV_IGNORE;  // the null device
  uv_process_options_t options{};
  options.file = file.c_str();
  options.args = arguments;
  options.stdio = stdio;
  options.stdio_count = 3;
  options.flags = UV_PROCESS_DETACHED;  // a session of its own
  options.exit_cb = [](uv_process_t* process, std::int64_t status, int signal) {
    auto* child = static_cast<Child*>(process->data);
    if (child->owner != nullptr) child->owner->ended(*child, status, signal);
    uv_close(reinterpret_cast<uv_handle_t*>(process),
             [](uv_handle_t* handle) { delete static_cast<Child*>(handle->data); });
  };
  auto* child = new Child{.process = {}, .owner = this, .logSize = sizeOf(log_)};
  child->process.data = child;
  int error = 0;
  {
    // No pipe of a command running on another thread may be caught half made.
    platform::StartOrder order;
    closeOnExecAbove2();
    error = uv_spawn(loop_, &child->process, &options);
  }
  if (error != 0) {
    // A handle that failed to spawn is the loop's all the same until it is closed.
    uv_close(reinterpret_cast<uv_handle_t*>(&child->process),
             [](uv_handle_t* handle) { delete static_cast<Child*>(handle->data); });
    fail("couldn't start " + file + ": " + uv_strerror(error));
    return;
  }
  // The loop is not kept running for it: it only reaps it.
  uv_unref(reinterpret_cast<uv_handle_t*>(&child->process));
  children_.push_back(child);
  current_ = child;
  giveUp_.start(kStartingMs);
}

void ListenerStart::listening() {
  current_ = nullptr;
  failure_.clear();
  giveUp_.stop();
}

void ListenerStart::ended(Child& child, std::int64_t status, int signal) {
  std::erase(children_, &child);
  if (current_ != &child) return;
  current_ = nullptr;
  giveUp_.stop();
  if (status == 0 && signal == 0) return;
  std::string why = lastLineSince(log_, child.logSize);
  if (why.empty()) {
    std::string how = signal != 0 ? "was ended by signal " + std::to_string(signal)
                                  : "exited with status " + std::to_string(status);
    why = launcher_.filename().string() + " " + how;
  }
  fail(std::move(why));
}

void ListenerStart::fail(std::string why) {
  failure_ = std::move(why);
  if (failed_) failed_(failure_);
}

}  // namespace vesk::app
