#include "VeskKit/VeskFiles.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>

#include "VeskKit/internal/FileRead.hpp"
#include "VeskKit/internal/LossyRead.hpp"
#include "VeskKit/internal/RecordJson.hpp"

namespace vesk::VeskFiles {
namespace {

// Parses a whole file in place and reads it as T; nothing when any step fails.
template <class T>
bool readFile(const std::filesystem::path& path, T& out) {
  std::optional<PaddedBytes> bytes = PaddedBytes::read(path);
  if (!bytes) return false;
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (json::parse(parser, bytes->view(), true).get(root) != simdjson::SUCCESS) {
    return false;
  }
  // The document keeps its own copy of every string: the file's bytes can go before the
  // records are built, which keeps the peak memory of a large file down.
  bytes.reset();
  json::Failure failure{.quiet = true};
  json::PathLink at;
  return read(json::Value(root, at, failure), out);
}

// The steps of a progress file, as steps() gives them.
std::vector<Step> readSteps(const std::filesystem::path& file) {
  std::optional<PaddedBytes> bytes = PaddedBytes::read(file);
  if (!bytes || !simdjson::validate_utf8(bytes->data(), bytes->size())) return {};
  std::string_view text = bytes->view();
  std::vector<Step> steps;
  simdjson::dom::parser parser;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // Each line is parsed where it lies: the rest of the buffer (and its padding) follows it.
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    simdjson::dom::element root;
    if (json::parse(parser, line, true).get(root) != simdjson::SUCCESS) continue;
    json::Failure failure{.quiet = true};
    json::PathLink at;
    Step& step = steps.emplace_back();
    if (!read(json::Value(root, at, failure), step)) steps.pop_back();
  }
  return steps;
}

}  // namespace

std::optional<ListenerState> state(const VeskPaths& paths) {
  return unlessOutOfMemory(std::optional<ListenerState>(), [&]() -> std::optional<ListenerState> {
    ListenerState state;
    if (!readFile(paths.state(), state)) return std::nullopt;
    return state;
  });
}

std::vector<RunRecord> runs(const VeskPaths& paths) {
  return unlessOutOfMemory(std::vector<RunRecord>(), [&]() -> std::vector<RunRecord> {
    Lossy<RunRecord> records;
    if (!readFile(paths.runs(), records)) return {};
    return std::move(records.elements);
  });
}

std::vector<Step> steps(const std::filesystem::path& file) {
  return unlessOutOfMemory(std::vector<Step>(), [&] { return readSteps(file); });
}

bool isPaused(const VeskPaths& paths) {
  struct stat info {};
  return ::lstat(paths.paused().c_str(), &info) == 0;
}

bool isAlive(std::int32_t pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) == 0) return true;
  return errno == EPERM;
}

}  // namespace vesk::VeskFiles
