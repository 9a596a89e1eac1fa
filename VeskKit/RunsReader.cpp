#include "VeskKit/RunsReader.hpp"

#include <sys/stat.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "VeskKit/internal/FileRead.hpp"
#include "VeskKit/internal/FileStamp.hpp"
#include "VeskKit/internal/KeyedDigest.hpp"
#include "VeskKit/internal/MappedFile.hpp"
#include "VeskKit/internal/RecordJson.hpp"

// How a read costs what changed. runs.json changes by appending an element (a run starts),
// rewriting one (a run ends) and dropping elements from the front (a prune). The reader keeps
// neither the last file nor its bytes, only where each element lay and a keyed digest of its
// bytes. The new file is mapped, not copied. The old elements it still holds at the same
// offsets from its start, and moved by the change in size from its end, are found by their
// digests; only the new elements between are looked at: each is matched by its digest
// against the old elements (first where a change leaves them, then among all of them) and
// decoded when none matches. When there are many, the whole file is split and matched the
// same way; when most of its first elements match none, it is decoded as one document, as
// VeskFiles::runs does, and split where the parser found its structure. Decoded records reuse
// the storage of those the read before removed.
//
// Why the result equals VeskFiles::runs: a file is a valid JSON array exactly when it is
// `[`, values separated by commas and `]` (with white space), each value valid JSON by itself
// and nested no deeper than the whole document allows minus one. Equal bytes decode to equal
// records. Bytes equal to a valid old element are valid. Equal digests mean equal bytes but
// for a chance of about one in 2^120 per comparison, which no file can raise without knowing
// the process's key. Whatever cannot be split that way is parsed as one document; whatever
// fails that is not an array and gives nothing.

namespace vesk {
namespace {

constexpr std::size_t kNone = std::string_view::npos;
constexpr std::size_t kPadding = MappedFile::kPadding;
static_assert(kPadding >= simdjson::SIMDJSON_PADDING);
// Room left for appends in the buffers and lists that grow with the file: one part in kRoom.
constexpr std::size_t kRoom = 256;
// How many elements between the common start and end are looked at one by one.
constexpr std::size_t kFewElements = 64;
// When most of a file's first elements match no old element, the file counts as rewritten and
// is decoded as one document; how many are looked at, and how many misses are "most".
constexpr std::size_t kFirstElements = 16;
constexpr std::size_t kFirstMisses = 12;
// How many records left over from the read before make it worth giving their memory back.
constexpr std::size_t kManySpare = 4096;
// How many misses are looked up by a scan of the old elements before a table of them is built:
// a few misses are new or rewritten elements, for which a scan is cheaper.
constexpr std::size_t kScans = 3;

// Bytes followed by kPadding zero bytes, as simdjson parses them in place.
class Buffer {
 public:
  Buffer() = default;
  // Throws std::bad_alloc when there is no memory for `capacity` bytes.
  explicit Buffer(std::size_t capacity)
      : bytes_(static_cast<char*>(std::malloc(capacity + kPadding))), capacity_(capacity) {
    if (!bytes_) throw std::bad_alloc();
  }

  [[nodiscard]] char* data() { return bytes_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }
  [[nodiscard]] std::string_view view() const { return {bytes_.get(), size_}; }

  void resize(std::size_t size) {
    size_ = size;
    std::memset(bytes_.get() + size, 0, kPadding);
  }

 private:
  struct Free {
    void operator()(char* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<char, Free> bytes_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// The bytes of one file as read: mapped, or copied when it cannot be mapped.
class FileBytes {
 public:
  // Nothing on a read error; fewer than `size` bytes when the file shrank while it was read.
  // Throws std::bad_alloc when a copy is needed and there is no memory for it.
  static std::optional<FileBytes> of(ReadableFile& file, std::size_t size) {
    FileBytes bytes;
    if (std::optional<MappedFile> mapped = MappedFile::map(file.descriptor(), size)) {
      bytes.mapped_.emplace(std::move(*mapped));
      return bytes;
    }
    bytes.copy_ = Buffer(size);
    std::optional<std::size_t> got = file.read(bytes.copy_.data(), size, 0);
    if (!got) return std::nullopt;
    bytes.copy_.resize(*got);
    return bytes;
  }

  [[nodiscard]] std::string_view view() const {
    return mapped_ ? mapped_->view() : copy_.view();
  }
  // Whether what was read of a mapping is void: the file shrank under it.
  [[nodiscard]] bool shrank() const { return mapped_ && mapped_->shrank(); }

 private:
  FileBytes() = default;
  std::optional<MappedFile> mapped_{};
  Buffer copy_{};
};

// One top-level element of a file: where its bytes lie, their digest and whether they read
// as a record.
class Element {
 public:
  Element(std::size_t offset, std::size_t size)
      : offset_(static_cast<std::uint32_t>(offset)), size_(static_cast<std::uint32_t>(size)) {}

  [[nodiscard]] std::size_t offset() const { return offset_; }
  [[nodiscard]] std::size_t size() const { return size_ & ~kRecordBit; }
  [[nodiscard]] std::size_t end() const { return offset() + size(); }
  [[nodiscard]] bool isRecord() const { return (size_ & kRecordBit) != 0; }
  [[nodiscard]] const KeyedDigest& digest() const { return digest_; }
  [[nodiscard]] std::string_view in(std::string_view bytes) const {
    return bytes.substr(offset(), size());
  }
  // Whether its bytes and `other`'s are the same, by their digests.
  [[nodiscard]] bool sameAs(const Element& other) const {
    return size() == other.size() && digest_ == other.digest_;
  }

  void setRecord() { size_ |= kRecordBit; }
  void setDigest(std::string_view bytes) { digest_ = KeyedDigest::of(in(bytes)); }
  void move(std::size_t by, bool forward) {
    offset_ = static_cast<std::uint32_t>(forward ? offset_ + by : offset_ - by);
  }

 private:
  // Files are at most PaddedBytes::kMaxSize (2^30) bytes, so offsets and sizes fit in 31 bits.
  static constexpr std::uint32_t kRecordBit = std::uint32_t{1} << 31;
  std::uint32_t offset_;
  std::uint32_t size_;
  KeyedDigest digest_{};
};


bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

std::size_t skipSpace(std::string_view text, std::size_t i) {
  while (i < text.size() && isSpace(text[i])) ++i;
  return i;
}

// The offsets of the quotes and backslashes among the 16 bytes at `at`, as bits.
std::uint32_t quotesAndEscapes(const char* at) {
#if defined(__SSE2__)
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  __m128i found = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                               _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(found));
#else
  std::uint32_t bits = 0;
  for (int i = 0; i < 16; ++i) {
    if (at[i] == '"' || at[i] == '\\') bits |= std::uint32_t{1} << i;
  }
  return bits;
#endif
}

// The end of the string that opens at text[i], or kNone. Reads up to 15 bytes past the end of
// `text`, which the mappings' and buffers' padding allows.
std::size_t stringEnd(std::string_view text, std::size_t i) {
  for (++i; i < text.size();) {
    std::uint32_t found = quotesAndEscapes(text.data() + i);
    if (found == 0) {
      i += 16;
      continue;
    }
    i += static_cast<std::size_t>(__builtin_ctz(found));
    if (i >= text.size()) break;
    if (text[i] == '"') return i + 1;
    i += 2;  // an escape and the byte it escapes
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

// Splits `ws` or `ws value (ws , ws value)* ws` into the byte ranges of the values, each
// moved by `base`; false for any other shape or more than `limit` values.
bool splitValues(std::string_view text, std::size_t base, std::vector<Element>& out,
                 std::size_t limit = kNone) {
  std::size_t i = skipSpace(text, 0);
  while (i < text.size()) {
    if (out.size() == limit) return false;
    std::size_t end = valueEnd(text, i);
    if (end == kNone) return false;
    out.emplace_back(base + i, end - i);
    i = skipSpace(text, end);
    if (i == text.size()) break;
    if (text[i] != ',') return false;
    i = skipSpace(text, i + 1);
    if (i == text.size()) return false;
  }
  return true;
}

// The offsets of `[` and `]` of a text shaped `ws [ ... ] ws`.
std::optional<std::pair<std::size_t, std::size_t>> brackets(std::string_view text) {
  std::size_t open = skipSpace(text, 0);
  std::size_t close = text.size();
  while (close > open && isSpace(text[close - 1])) --close;
  if (close - open < 2 || text[open] != '[' || text[close - 1] != ']') return std::nullopt;
  return std::pair{open, close - 1};
}

// The byte ranges of the elements of the array `parser` just parsed from `text`, from the
// offsets of its structural characters that the parser's first stage found; false when they
// do not describe an array.
bool splitFromIndex(const simdjson::dom::parser& parser, std::string_view text,
                    std::vector<Element>& out) {
  if (!parser.implementation) return false;
  const std::uint32_t* offsets = parser.implementation->structural_indexes.get();
  std::size_t count = parser.implementation->n_structural_indexes;
  if (offsets == nullptr || count == 0 || offsets[0] >= text.size() || text[offsets[0]] != '[') {
    return false;
  }
  std::size_t depth = 1;
  std::size_t start = kNone;
  for (std::size_t i = 1; i < count; ++i) {
    std::size_t at = offsets[i];
    if (at >= text.size()) return false;
    char c = text[at];
    if (depth == 1 && (c == ',' || c == ']')) {
      if (start == kNone) return c == ']' && out.empty();
      std::size_t end = at;
      while (end > start && isSpace(text[end - 1])) --end;
      out.emplace_back(start, end - start);
      start = kNone;
      if (c == ']') return true;
      continue;
    }
    if (depth == 1 && start == kNone) start = at;
    if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

enum class Decoded { record, skipped, invalid };

// An element of a valid array is nested one level deeper than it is when parsed alone.
constexpr std::size_t kElementDepth = simdjson::DEFAULT_MAX_DEPTH - 1;

// Reads one element of the array as a record, as VeskFiles::runs does.
bool readRecord(simdjson::dom::element element, RunRecord& out) {
  json::Failure failure{.quiet = true};
  json::PathLink at;
  return read(json::Value(element, at, failure), out);
}

// Parses one element by itself and reads it as a record. `bytes` must be followed by
// kPadding readable bytes.
Decoded decode(simdjson::dom::parser& parser, std::string_view bytes, RunRecord& out) {
  simdjson::dom::element root;
  if (json::parse(parser, bytes, true).get(root) != simdjson::SUCCESS) return Decoded::invalid;
  return readRecord(root, out) ? Decoded::record : Decoded::skipped;
}

// The old elements by their digests: an open-addressing table of indices.
class ElementTable {
 public:
  explicit ElementTable(const std::vector<Element>& elements) : elements_(elements) {
    std::size_t size = 16;
    while (size < elements.size() * 2) size *= 2;
    slots_.assign(size, 0);
    mask_ = size - 1;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      std::size_t slot = elements[i].digest().low & mask_;
      while (slots_[slot] != 0) slot = (slot + 1) & mask_;
      slots_[slot] = static_cast<std::uint32_t>(i + 1);
    }
  }

  // The first old element with the bytes of `element`, or kNone.
  [[nodiscard]] std::size_t find(const Element& element) const {
    std::size_t i = kNone;
    for (std::size_t slot = element.digest().low & mask_; slots_[slot] != 0;
         slot = (slot + 1) & mask_) {
      std::size_t candidate = slots_[slot] - 1;
      if (elements_[candidate].sameAs(element) && candidate < i) i = candidate;
    }
    return i;
  }

 private:
  const std::vector<Element>& elements_;
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
};

// Finds old elements with the bytes of new ones: first where an edit is expected to leave
// them, then by a scan of all of them, and after a few misses through a table of all of them.
class Matcher {
 public:
  // `scans`: how many misses are looked up by a scan before the table is built.
  Matcher(const std::vector<Element>& elements, std::size_t scans)
      : elements_(elements), scans_(scans) {}
  // With the table of `elements` already built.
  Matcher(const std::vector<Element>& elements, ElementTable table)
      : elements_(elements), scans_(0), table_(std::move(table)) {}

  // The old element with the bytes of `element`, or kNone; tries `guesses` first.
  std::size_t find(const Element& element, std::initializer_list<std::size_t> guesses) {
    for (std::size_t guess : guesses) {
      if (guess < elements_.size() && elements_[guess].sameAs(element)) return guess;
    }
    if (misses_++ < scans_) {
      for (std::size_t i = 0; i < elements_.size(); ++i) {
        if (elements_[i].sameAs(element)) return i;
      }
      return kNone;
    }
    if (!table_) table_.emplace(elements_);
    return table_->find(element);
  }

  // The index among the old records of old element `i`, which is one.
  std::size_t recordOf(std::size_t i) {
    if (records_.empty()) {
      records_.resize(elements_.size());
      std::size_t count = 0;
      for (std::size_t e = 0; e < elements_.size(); ++e) {
        records_[e] = count;
        if (elements_[e].isRecord()) ++count;
      }
    }
    return records_[i];
  }

 private:
  const std::vector<Element>& elements_;
  std::size_t scans_;
  std::size_t misses_ = 0;
  std::optional<ElementTable> table_;
  std::vector<std::size_t> records_;
};

// Adds `count` records kept from index `from` of the last read to the end of `change`.
void keep(RunsChange& change, std::size_t from, std::size_t count) {
  if (count == 0) return;
  if (!change.pieces.empty() && change.pieces.back().from &&
      *change.pieces.back().from + change.pieces.back().count == from) {
    change.pieces.back().count += count;
  } else {
    change.pieces.push_back({.count = count, .from = from});
  }
}

// Adds `count` records decoded anew to the end of `change`.
void add(RunsChange& change, std::size_t count) {
  if (count == 0) return;
  if (!change.pieces.empty() && !change.pieces.back().from) {
    change.pieces.back().count += count;
  } else {
    change.pieces.push_back({.count = count});
  }
}

// Moves the records of `last` not marked in `kept` into the change's removed ones.
void removeUnkept(RunsChange& change, std::vector<RunRecord>& last, std::size_t first,
                  const std::vector<bool>& kept) {
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i]) continue;
    change.removedAt.push_back(first + i);
    change.removed.push_back(std::move(last[first + i]));
  }
}

// Moves every record of `last` into the change's removed ones.
void removeAll(RunsChange& change, std::vector<RunRecord>& last) {
  change.removedAt.resize(last.size());
  for (std::size_t i = 0; i < last.size(); ++i) change.removedAt[i] = i;
  change.removed = std::move(last);
  last = {};
}

// What one look at the file came to.
enum class Look {
  unchanged,
  changed,
  shrank,  // the file shrank while it was read: what was read is void
};

}  // namespace

struct RunsReader::State {
  std::filesystem::path file;
  // Parses elements one at a time, so its memory stays that of one element.
  simdjson::dom::parser parser{};
  std::vector<RunRecord> records{};
  RunsChange change{};
  // Records to decode into: those the read before removed, whose texts have storage.
  std::vector<RunRecord> spare{};
  // How many records this read let go of beyond those it tells as removed: old ones equal to
  // those a whole-file decode made anew.
  std::size_t letGo = 0;
  // Whether the last file read decoded as an array.
  bool isArray = false;
  // Whether the elements and brackets below are those of the last file read, of `size` bytes.
  bool comparable = false;
  std::vector<Element> elements{};
  std::size_t open = 0;
  std::size_t close = 0;
  std::size_t size = 0;
  std::optional<FileStamp> stamp{};
  bool racy = false;

  explicit State(std::filesystem::path runs) : file(std::move(runs)) {
    // Without memory for this, the element parses fail and the file is read as one document.
    if (parser.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, kElementDepth) !=
        simdjson::SUCCESS) {
      parser = simdjson::dom::parser(0);
    }
  }

  // Forgets the last file: every record is removed. Whether there were any.
  bool clear() {
    bool changed = !records.empty();
    change = {};
    removeAll(change, records);
    elements = {};
    comparable = false;
    isArray = false;
    return changed;
  }

  // Says the records are the same as before.
  void unchanged() {
    change = {};
    keep(change, 0, records.size());
  }

  // A record to decode into.
  RunRecord take() {
    if (spare.empty()) return {};
    RunRecord record = std::move(spare.back());
    spare.pop_back();
    return record;
  }

  // How many of the old elements before `k` are records.
  [[nodiscard]] std::size_t recordsBefore(std::size_t k) const {
    std::size_t count = 0;
    if (k <= elements.size() / 2) {
      for (std::size_t i = 0; i < k; ++i)
        if (elements[i].isRecord()) ++count;
      return count;
    }
    for (std::size_t i = k; i < elements.size(); ++i)
      if (elements[i].isRecord()) ++count;
    return records.size() - count;
  }

  bool readFile();
  Look load(ReadableFile& source, std::size_t fileSize);
  std::optional<Look> patch(std::string_view text, std::size_t newOpen, std::size_t newClose,
                            const std::function<bool()>& torn);
  Look rebuild(std::string_view text, std::size_t newOpen, std::size_t newClose,
               const std::function<bool()>& torn);
  Look wholeDocument(std::string_view text, std::vector<Element> found, bool split,
                     const std::function<bool()>& torn);
  void adopt(std::vector<Element> found, std::size_t openAt, std::size_t closeAt,
             std::size_t fileSize);
};

namespace {

// Whether text[from, to) is white space around one comma (`comma`) or white space alone.
bool separates(std::string_view text, std::size_t from, std::size_t to, bool comma) {
  if (from > to) return false;
  std::string_view part = text.substr(0, to);
  std::size_t i = skipSpace(part, from);
  if (comma) {
    if (i == to || text[i] != ',') return false;
    i = skipSpace(part, i + 1);
  }
  return i == to;
}

}  // namespace

// Reads the new file (of `fileSize` bytes when opened) and updates the records.
Look RunsReader::State::load(ReadableFile& source, std::size_t fileSize) {
  std::optional<FileBytes> now = FileBytes::of(source, fileSize);
  if (!now) return clear() ? Look::changed : Look::unchanged;
  std::function<bool()> torn = [&] { return now->shrank(); };
  std::string_view text = now->view();
  std::optional<std::pair<std::size_t, std::size_t>> ends = brackets(text);
  if (!comparable || !ends) return wholeDocument(text, {}, false, torn);
  if (std::optional<Look> look = patch(text, ends->first, ends->second, torn)) return *look;
  return rebuild(text, ends->first, ends->second, torn);
}

// Finds the old elements that the new file still holds where they were at its start and at
// its end, by their digests, and looks only at the new elements between them. Nothing when
// the new file cannot be read this way.
std::optional<Look> RunsReader::State::patch(std::string_view text, std::size_t newOpen,
                                             std::size_t newClose,
                                             const std::function<bool()>& torn) {
  std::size_t n = elements.size();
  // The old elements at the same offsets, from the start.
  std::size_t k = 0;
  std::size_t from = newOpen + 1;
  if (newOpen == open) {
    for (; k < n; ++k) {
      const Element& e = elements[k];
      if (e.end() > newClose || !separates(text, from, e.offset(), k > 0)) break;
      if (KeyedDigest::of(e.in(text)) != e.digest()) break;
      from = e.end();
    }
  }
  // The old elements moved by the change in size, from the end.
  bool grew = text.size() >= size;
  std::size_t shift = grew ? text.size() - size : size - text.size();
  std::size_t j = n;
  std::size_t to = newClose;
  for (; j > k; --j) {
    const Element& e = elements[j - 1];
    if (!grew && e.offset() < shift) break;
    std::size_t start = grew ? e.offset() + shift : e.offset() - shift;
    if (start < from || start + e.size() > to || !separates(text, start + e.size(), to, j < n)) {
      break;
    }
    if (KeyedDigest::of(text.substr(start, e.size())) != e.digest()) break;
    to = start;
  }
  // What lies between: `, values ,` with the commas that the kept elements around it need.
  std::size_t i = from;
  bool comma = false;
  if (k > 0) {
    i = skipSpace(text.substr(0, to), i);
    if (i < to) {
      if (text[i] != ',') return std::nullopt;
      comma = true;
      ++i;
    } else if (j < n) {
      return std::nullopt;  // kept elements with no comma between them
    }
    // Else the elements kept from the start end the array: the last ones were removed.
  }
  std::string_view between = text.substr(i, to - i);
  std::vector<Element> found;
  if (skipSpace(between, 0) == between.size()) {
    // No new elements: the kept ones must meet at one comma, or at a bracket.
    if (comma && j == n) return std::nullopt;
  } else {
    if (j < n) {
      std::size_t last = between.size();
      while (last > 0 && isSpace(between[last - 1])) --last;
      if (last == 0 || between[last - 1] != ',') return std::nullopt;
      between = between.substr(0, last - 1);
    }
    // Many elements to look at get the whole-file treatment, which moves each record once.
    if (!splitValues(between, i, found, kFewElements) || found.empty()) return std::nullopt;
  }

  // Where each new record comes from: an old record's index, or records.size() plus its
  // index among the decoded ones.
  std::size_t rk = recordsBefore(k);
  std::size_t rj = rk;
  for (std::size_t e = k; e < j; ++e) {
    if (elements[e].isRecord()) ++rj;
  }
  Matcher matcher(elements, kScans);
  std::vector<std::size_t> sources;
  std::vector<RunRecord> decoded;
  auto giveBack = [&] {
    for (RunRecord& record : decoded) spare.push_back(std::move(record));
  };
  std::size_t guess = k;
  for (std::size_t m = 0; m < found.size(); ++m) {
    Element& element = found[m];
    element.setDigest(text);
    std::size_t match = matcher.find(element, {guess, j + m - found.size()});
    guess = match == kNone ? guess + 1 : match + 1;
    if (match != kNone) {
      if (!elements[match].isRecord()) continue;
      element.setRecord();
      // The record index of the match, counted from k's.
      std::size_t count = 0;
      for (std::size_t e = std::min(match, k); e < std::max(match, k); ++e) {
        if (elements[e].isRecord()) ++count;
      }
      sources.push_back(match >= k ? rk + count : rk - count);
      continue;
    }
    RunRecord& record = decoded.emplace_back(take());
    switch (decode(parser, element.in(text), record)) {
      case Decoded::record:
        element.setRecord();
        sources.push_back(records.size() + decoded.size() - 1);
        break;
      case Decoded::skipped:
        spare.push_back(std::move(record));
        decoded.pop_back();
        break;
      case Decoded::invalid:
        giveBack();
        return std::nullopt;
    }
  }
  if (torn()) {
    giveBack();
    return Look::shrank;
  }

  auto value = [&](std::size_t source) -> const RunRecord& {
    return source < records.size() ? records[source] : decoded[source - records.size()];
  };
  bool changed = sources.size() != rj - rk;
  for (std::size_t m = 0; m < sources.size() && !changed; ++m) {
    changed = sources[m] != rk + m && value(sources[m]) != records[rk + m];
  }
  // The change: records before rk and from rj on stay; the first use of one between them is
  // kept, every other source is a record anew.
  change = {};
  keep(change, 0, rk);
  std::vector<bool> keptBetween(rj - rk, false);
  for (std::size_t source : sources) {
    if (source >= rk && source < rj && !keptBetween[source - rk]) {
      keptBetween[source - rk] = true;
      keep(change, source, 1);
    } else {
      add(change, 1);
    }
  }
  keep(change, rj, records.size() - rj);
  removeUnkept(change, records, rk, keptBetween);
  // Records between rk and rj make way for the new ones and can move; others are copied.
  std::vector<RunRecord> middle;
  middle.reserve(sources.size());
  std::vector<std::size_t> movedTo(rj - rk, kNone);
  for (std::size_t source : sources) {
    if (source >= records.size()) {
      middle.push_back(std::move(decoded[source - records.size()]));
    } else if (source < rk || source >= rj) {
      middle.push_back(records[source]);
    } else if (movedTo[source - rk] == kNone) {
      movedTo[source - rk] = middle.size();
      middle.push_back(std::move(records[source]));
    } else {
      middle.push_back(middle[movedTo[source - rk]]);
    }
  }
  if (middle.size() == rj - rk) {
    std::move(middle.begin(), middle.end(), records.begin() + static_cast<long>(rk));
  } else {
    std::size_t count = records.size() - (rj - rk) + middle.size();
    if (count > records.capacity()) records.reserve(count + count / kRoom);
    records.erase(records.begin() + static_cast<long>(rk), records.begin() + static_cast<long>(rj));
    records.insert(records.begin() + static_cast<long>(rk), std::make_move_iterator(middle.begin()),
                   std::make_move_iterator(middle.end()));
  }

  for (std::size_t e = j; e < n; ++e) elements[e].move(shift, grew);
  elements.erase(elements.begin() + static_cast<long>(k), elements.begin() + static_cast<long>(j));
  elements.insert(elements.begin() + static_cast<long>(k), found.begin(), found.end());
  open = newOpen;
  close = newClose;
  size = text.size();
  return changed ? Look::changed : Look::unchanged;
}

// Splits the whole new file and keeps the records of old elements with equal bytes; decodes it
// as one document when its first elements match none.
Look RunsReader::State::rebuild(std::string_view text, std::size_t newOpen, std::size_t newClose,
                                const std::function<bool()>& torn) {
  std::string_view body = text.substr(newOpen + 1, newClose - newOpen - 1);
  std::vector<Element> found;
  // The first elements first: when most of them match no old one, the file was rewritten and
  // is parsed as one document, which finds the elements as it goes.
  if (!splitValues(body, newOpen + 1, found, kFirstElements) && found.size() < kFirstElements) {
    return wholeDocument(text, {}, false, torn);
  }
  ElementTable table(elements);
  std::size_t firstMisses = 0;
  for (Element& element : found) {
    element.setDigest(text);
    if (table.find(element) == kNone) ++firstMisses;
  }
  if (firstMisses >= kFirstMisses) return wholeDocument(text, {}, false, torn);
  found.clear();
  found.reserve(elements.size() + 16);
  if (!splitValues(body, newOpen + 1, found)) return wholeDocument(text, {}, false, torn);

  Matcher matcher(elements, std::move(table));
  std::vector<std::size_t> sources;  // as in patch
  sources.reserve(found.size());
  std::vector<RunRecord> decoded;
  auto giveBack = [&] {
    for (RunRecord& record : decoded) spare.push_back(std::move(record));
  };
  std::size_t guess = 0;
  for (std::size_t m = 0; m < found.size(); ++m) {
    Element& element = found[m];
    element.setDigest(text);
    std::size_t match = matcher.find(element, {guess});
    guess = match == kNone ? guess + 1 : match + 1;
    if (match != kNone) {
      if (!elements[match].isRecord()) continue;
      element.setRecord();
      sources.push_back(matcher.recordOf(match));
      continue;
    }
    RunRecord& record = decoded.emplace_back(take());
    switch (decode(parser, element.in(text), record)) {
      case Decoded::record:
        element.setRecord();
        sources.push_back(records.size() + decoded.size() - 1);
        break;
      case Decoded::skipped:
        spare.push_back(std::move(record));
        decoded.pop_back();
        break;
      case Decoded::invalid:
        giveBack();
        return wholeDocument(text, {}, false, torn);
    }
  }
  if (torn()) {
    giveBack();
    return Look::shrank;
  }

  bool changed = sources.size() != records.size();
  for (std::size_t i = 0; i < sources.size() && !changed; ++i) {
    std::size_t source = sources[i];
    const RunRecord& value =
        source < records.size() ? records[source] : decoded[source - records.size()];
    changed = source != i && value != records[i];
  }
  RunsChange told{};
  std::vector<RunRecord> fresh;
  fresh.reserve(sources.size() + sources.size() / kRoom);
  std::vector<std::size_t> movedTo(records.size(), kNone);
  for (std::size_t source : sources) {
    if (source >= records.size()) {
      fresh.push_back(std::move(decoded[source - records.size()]));
      add(told, 1);
    } else if (movedTo[source] == kNone) {
      movedTo[source] = fresh.size();
      fresh.push_back(std::move(records[source]));
      keep(told, source, 1);
    } else {
      fresh.push_back(fresh[movedTo[source]]);
      add(told, 1);
    }
  }
  std::vector<bool> kept(records.size());
  for (std::size_t i = 0; i < kept.size(); ++i) kept[i] = movedTo[i] != kNone;
  removeUnkept(told, records, 0, kept);
  change = std::move(told);
  records = std::move(fresh);
  adopt(std::move(found), newOpen, newClose, text.size());
  return changed ? Look::changed : Look::unchanged;
}

// Parses the whole new file as one document, as VeskFiles::runs does, and reads every element.
// `found` holds its elements when `split`; the records equal to the old ones at the start and
// at the end count as kept.
Look RunsReader::State::wholeDocument(std::string_view text, std::vector<Element> found,
                                      bool split, const std::function<bool()>& torn) {
  std::optional<std::pair<std::size_t, std::size_t>> ends = brackets(text);
  // A parser of its own, whose memory (more than the file's size) goes with this read.
  simdjson::dom::parser whole;
  simdjson::dom::element root;
  simdjson::dom::array array;
  bool parsed = json::parse(whole, text, true).get(root) == simdjson::SUCCESS &&
                root.get_array().get(array) == simdjson::SUCCESS && ends;
  if (parsed && !split) {
    // The elements where the parser found them, or else by a scan of their bytes.
    found.clear();
    split = splitFromIndex(whole, text, found) && found.size() == array.size();
    if (!split) {
      found.clear();
      split = splitValues(text.substr(ends->first + 1, ends->second - ends->first - 1),
                          ends->first + 1, found);
    }
  }
  split = parsed && split && found.size() == array.size();
  if (split) {
    for (Element& element : found) element.setDigest(text);
  }
  if (torn()) return Look::shrank;
  if (!parsed) return clear() ? Look::changed : Look::unchanged;

  // Straight into the records the read before removed, where they lie: an element that is no
  // record leaves its place to the next.
  std::vector<RunRecord> fresh = std::move(spare);
  spare = {};
  fresh.reserve(array.size() + array.size() / kRoom);
  fresh.resize(array.size());
  std::size_t index = 0;
  std::size_t filled = 0;
  for (simdjson::dom::element element : array) {
    if (readRecord(element, fresh[filled])) {
      if (split) found[index].setRecord();
      ++filled;
    }
    ++index;
  }
  fresh.resize(filled);

  std::size_t n = records.size();
  std::size_t m = fresh.size();
  std::size_t front = 0;
  while (front < n && front < m && fresh[front] == records[front]) ++front;
  std::size_t back = 0;
  while (back < n - front && back < m - front && fresh[m - 1 - back] == records[n - 1 - back]) {
    ++back;
  }
  bool changed = front != n || n != m;
  RunsChange told{};
  keep(told, 0, front);
  add(told, m - front - back);
  keep(told, n - back, back);
  if (front == 0 && back == 0) {
    removeAll(told, records);
  } else {
    removeUnkept(told, records, front, std::vector<bool>(n - front - back, false));
  }
  change = std::move(told);
  letGo += front + back;
  records = std::move(fresh);
  if (split) {
    adopt(std::move(found), ends->first, ends->second, text.size());
  } else {
    elements = {};
    comparable = false;
  }
  isArray = true;
  return changed ? Look::changed : Look::unchanged;
}

// Takes the new file's elements as the ones to compare the next file with.
void RunsReader::State::adopt(std::vector<Element> found, std::size_t openAt,
                              std::size_t closeAt, std::size_t fileSize) {
  elements = std::move(found);
  elements.shrink_to_fit();
  open = openAt;
  close = closeAt;
  size = fileSize;
  comparable = true;
  isArray = true;
}

RunsReader::RunsReader(VeskPaths paths) : state_(std::make_unique<State>(paths.runs())) {}
RunsReader::~RunsReader() = default;
RunsReader::RunsReader(RunsReader&&) noexcept = default;
RunsReader& RunsReader::operator=(RunsReader&&) noexcept = default;

const std::vector<RunRecord>& RunsReader::records() const { return state_->records; }

RunsReader::Update RunsReader::read() {
  State& s = *state_;
  // The records the read before removed are no longer anyone's: they are decoded into.
  s.spare = std::move(s.change.removed);
  s.change.removed.clear();
  s.letGo = 0;
  bool changed = false;
  try {
    changed = s.readFile();
  } catch (const std::bad_alloc&) {
    // Without memory for this file the reader knows nothing of it, as for one it cannot read.
    s.stamp.reset();
    try {
      changed = s.clear();
    } catch (const std::bad_alloc&) {
      // Not even for saying so: the records stay as they were, and the next read tries again.
      changed = false;
    }
  }
  // Those not decoded into go. Many at once leave pages of small free blocks that the
  // allocator would keep: they are given back.
  [[maybe_unused]] bool many = s.spare.size() + s.letGo >= kManySpare;
  s.spare = {};
#if defined(__GLIBC__)
  if (many) ::malloc_trim(0);
#endif
  // Records equal to the last ones are no change, whatever bytes they came from.
  if (!changed) s.unchanged();
  return {s.records, changed, s.change, s.isArray};
}

// Reads the file when its stamp says it may have changed; whether the records changed.
bool RunsReader::State::readFile() {
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0 && stamp && *stamp == FileStamp::of(info) && !racy) {
    return false;
  }
  // A file that shrinks while it is read is being written: it is read again, a few times.
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::int64_t now = FileStamp::now();
    std::optional<ReadableFile> source = ReadableFile::open(file, info);
    if (!source) break;
    Look look = load(*source, static_cast<std::size_t>(info.st_size));
    if (look == Look::shrank) continue;
    // Stamped as opened: whatever the read gave is at least as new as the stamp.
    stamp = FileStamp::of(info);
    racy = stamp->racyAt(now);
    return look == Look::changed;
  }
  stamp.reset();
  return clear();
}

}  // namespace vesk
