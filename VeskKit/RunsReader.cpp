#include "VeskKit/RunsReader.hpp"

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

#include "VeskKit/internal/FileRead.hpp"
#include "VeskKit/internal/RecordJson.hpp"

namespace vesk {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Who a file is. Two equal stamps mean equal bytes, unless the times are so recent that a
// write in the same tick of the file system's clock could leave them as they were.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  static Stamp of(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
  }
  bool operator==(const Stamp& other) const {
    auto equal = [](const timespec& a, const timespec& b) {
      return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return device == other.device && inode == other.inode && size == other.size &&
           equal(modified, other.modified) && equal(changed, other.changed);
  }

  // Whether a write after `now` could leave this stamp unchanged. File systems stamp with a
  // coarse clock: ticks of up to 10 ms on the usual Linux ones, and of one or two seconds on
  // those that keep no fraction of a second (both fractions zero).
  [[nodiscard]] bool racyAt(const timespec& now) const {
    bool wholeSeconds = modified.tv_nsec == 0 && changed.tv_nsec == 0;
    std::int64_t marginNs = wholeSeconds ? 2'000'000'000 : 100'000'000;
    auto ns = [](const timespec& t) {
      return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    return std::max(ns(modified), ns(changed)) >= ns(now) - marginNs;
  }
};

// One top-level element of the last file read: its bytes and whether they read as a record.
class Element {
 public:
  Element(std::size_t offset, std::size_t size)
      : offset_(static_cast<std::uint32_t>(offset)), size_(static_cast<std::uint32_t>(size)) {}

  [[nodiscard]] std::size_t offset() const { return offset_; }
  [[nodiscard]] std::size_t size() const { return size_ & ~kRecordBit; }
  [[nodiscard]] bool isRecord() const { return (size_ & kRecordBit) != 0; }
  [[nodiscard]] std::uint64_t hash() const { return hash_; }
  [[nodiscard]] std::string_view in(std::string_view bytes) const {
    return bytes.substr(offset(), size());
  }

  void setRecord() { size_ |= kRecordBit; }
  void setHash(std::uint64_t hash) { hash_ = hash; }

 private:
  // Files are at most PaddedBytes::kMaxSize (2^30) bytes, so offsets and sizes fit in 31 bits.
  static constexpr std::uint32_t kRecordBit = std::uint32_t{1} << 31;
  std::uint32_t offset_;
  std::uint32_t size_;
  std::uint64_t hash_ = 0;
};

std::uint64_t hashOf(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

std::size_t skipSpace(std::string_view text, std::size_t i) {
  while (i < text.size() && isSpace(text[i])) ++i;
  return i;
}

// The end of the string that opens at text[i], or kNone.
std::size_t stringEnd(std::string_view text, std::size_t i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return kNone;
}

// The end of the value that starts at text[i]: an object or array at its matching close, a
// string at its closing quote, anything else before the next white space or structural
// character; kNone when no value starts there or it does not end in `text`. Whether the bytes
// are valid JSON is left to the parser.
std::size_t valueEnd(std::string_view text, std::size_t i) {
  char first = text[i];
  if (first == '"') return stringEnd(text, i);
  if (first == '{' || first == '[') {
    std::size_t depth = 0;
    for (; i < text.size(); ++i) {
      char c = text[i];
      if (c == '"') {
        i = stringEnd(text, i);
        if (i == kNone) return kNone;
        --i;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
    }
    return kNone;
  }
  std::size_t end = i;
  while (end < text.size() && !isSpace(text[end]) &&
         std::string_view(",:[]{}\"").find(text[end]) == std::string_view::npos) {
    ++end;
  }
  return end == i ? kNone : end;
}

// Splits `ws [ ws ] ws` or `ws [ ws value (ws , ws value)* ws ] ws` into the byte ranges of
// the values; false for any other shape. A range that is not one valid JSON value makes the
// whole text invalid, which the caller finds when it parses the range.
bool splitArray(std::string_view text, std::vector<Element>& out) {
  std::size_t open = skipSpace(text, 0);
  std::size_t close = text.size();
  while (close > open && isSpace(text[close - 1])) --close;
  if (close - open < 2 || text[open] != '[' || text[close - 1] != ']') return false;
  std::string_view inside = text.substr(0, close - 1);
  std::size_t i = skipSpace(inside, open + 1);
  if (i == inside.size()) return true;
  while (true) {
    std::size_t end = valueEnd(inside, i);
    if (end == kNone) return false;
    out.emplace_back(i, end - i);
    i = skipSpace(inside, end);
    if (i == inside.size()) return true;
    if (inside[i] != ',') return false;
    i = skipSpace(inside, i + 1);
    if (i == inside.size()) return false;
  }
}

enum class Decoded { record, skipped, invalid };

// An element of a valid array is nested one level deeper than it is when parsed alone.
constexpr std::size_t kElementDepth = simdjson::DEFAULT_MAX_DEPTH - 1;

// Parses one element by itself and reads it as a record.
Decoded decode(simdjson::dom::parser& parser, std::string_view bytes, RunRecord& out) {
  simdjson::dom::element root;
  if (parser.parse(bytes.data(), bytes.size(), false).get(root) != simdjson::SUCCESS) {
    return Decoded::invalid;
  }
  json::Failure failure{.quiet = true};
  json::PathLink at;
  return read(json::Value(root, at, failure), out) ? Decoded::record : Decoded::skipped;
}

// Old elements by their bytes: an open-addressing table of indices, verified by comparing
// bytes.
class ElementTable {
 public:
  ElementTable(const std::vector<Element>& elements, std::string_view bytes)
      : elements_(elements), bytes_(bytes) {
    std::size_t size = 16;
    while (size < elements.size() * 2) size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      std::size_t slot = elements[i].hash() & mask_;
      while (slots_[slot] != 0) slot = (slot + 1) & mask_;
      slots_[slot] = static_cast<std::uint32_t>(i + 1);
    }
  }

  // The first old element with these bytes, or kNone.
  [[nodiscard]] std::size_t find(std::string_view bytes, std::uint64_t hash) const {
    for (std::size_t slot = hash & mask_; slots_[slot] != 0; slot = (slot + 1) & mask_) {
      const Element& element = elements_[slots_[slot] - 1];
      if (element.hash() == hash && element.in(bytes_) == bytes) return slots_[slot] - 1;
    }
    return kNone;
  }

 private:
  const std::vector<Element>& elements_;
  std::string_view bytes_;
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
};

}  // namespace

struct RunsReader::State {
  std::filesystem::path file;
  simdjson::dom::parser parser{};
  std::vector<RunRecord> records{};
  // The last file read, when it was a valid array, and its elements.
  std::optional<PaddedBytes> bytes{};
  std::vector<Element> elements{};
  std::optional<Stamp> stamp{};
  bool racy = false;

  explicit State(std::filesystem::path runs) : file(std::move(runs)) {
    // Without memory for this, the element parses fail and so does the read.
    if (parser.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, kElementDepth) !=
        simdjson::SUCCESS) {
      parser = simdjson::dom::parser(0);
    }
  }

  // Forgets the last file; whether that emptied the records.
  bool clear() {
    bool changed = !records.empty();
    records.clear();
    elements.clear();
    bytes.reset();
    return changed;
  }

  bool update(PaddedBytes fresh);
};

bool RunsReader::State::update(PaddedBytes fresh) {
  std::string_view text = fresh.view();
  std::vector<Element> found;
  if (!splitArray(text, found)) return clear();

  std::string_view oldText = bytes ? bytes->view() : std::string_view();
  // Record index of each old element that has one.
  std::vector<std::uint32_t> recordOf(elements.size(), 0);
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].isRecord()) recordOf[i] = count++;
  }
  constexpr std::uint32_t kUnused = UINT32_MAX;
  std::vector<std::uint32_t> movedTo(records.size(), kUnused);
  std::optional<ElementTable> table;

  std::vector<RunRecord> next;
  next.reserve(found.size());
  bool changed = false;
  std::size_t guess = 0;
  for (Element& element : found) {
    std::string_view own = element.in(text);
    element.setHash(hashOf(own));
    std::size_t match = kNone;
    if (guess < elements.size() && elements[guess].hash() == element.hash() &&
        elements[guess].in(oldText) == own) {
      match = guess;
    } else if (!elements.empty()) {
      if (!table) table.emplace(elements, oldText);
      match = table->find(own, element.hash());
    }
    guess = match == kNone ? guess + 1 : match + 1;
    std::size_t index = next.size();
    if (match != kNone) {
      if (!elements[match].isRecord()) continue;
      element.setRecord();
      std::uint32_t from = recordOf[match];
      if (!changed && from != index) {
        const RunRecord& value = movedTo[from] == kUnused ? records[from] : next[movedTo[from]];
        changed = index >= records.size() || value != records[index];
      }
      if (movedTo[from] == kUnused) {
        movedTo[from] = static_cast<std::uint32_t>(index);
        next.push_back(std::move(records[from]));
      } else {
        next.push_back(next[movedTo[from]]);
      }
      continue;
    }
    RunRecord& record = next.emplace_back();
    switch (decode(parser, own, record)) {
      case Decoded::record:
        element.setRecord();
        if (!changed) changed = index >= records.size() || record != records[index];
        break;
      case Decoded::skipped:
        next.pop_back();
        break;
      case Decoded::invalid:
        return clear();
    }
  }
  changed = changed || next.size() != records.size();
  records = std::move(next);
  elements = std::move(found);
  bytes = std::move(fresh);
  return changed;
}

RunsReader::RunsReader(VeskPaths paths) : state_(std::make_unique<State>(paths.runs())) {}
RunsReader::~RunsReader() = default;
RunsReader::RunsReader(RunsReader&&) noexcept = default;
RunsReader& RunsReader::operator=(RunsReader&&) noexcept = default;

const std::vector<RunRecord>& RunsReader::records() const { return state_->records; }

RunsReader::Update RunsReader::read() {
  State& s = *state_;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct stat info {};
  if (::stat(s.file.c_str(), &info) != 0) {
    s.stamp.reset();
    return {s.records, s.clear()};
  }
  Stamp stamp = Stamp::of(info);
  if (s.stamp && *s.stamp == stamp && !s.racy) return {s.records, false};
  // Stamped before reading: whatever the read gives is at least as new as the stamp.
  s.stamp = stamp;
  s.racy = stamp.racyAt(now);
  std::optional<PaddedBytes> fresh = PaddedBytes::read(s.file);
  if (!fresh) {
    s.stamp.reset();
    return {s.records, s.clear()};
  }
  if (s.bytes && s.bytes->view() == fresh->view()) return {s.records, false};
  return {s.records, s.update(std::move(*fresh))};
}

}  // namespace vesk
