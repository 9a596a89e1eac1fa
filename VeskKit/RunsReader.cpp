#include "VeskKit/RunsReader.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <string_view>

#include "VeskKit/internal/FileRead.hpp"
#include "VeskKit/internal/FileStamp.hpp"
#include "VeskKit/internal/FileWindow.hpp"
#include "VeskKit/internal/JsonSpans.hpp"
#include "VeskKit/internal/RecordJson.hpp"
#include "VeskKit/internal/RunsChangeBuilder.hpp"
#include "VeskKit/internal/RunsElements.hpp"

// How a read costs what changed. runs.json changes by appending an element (a run starts),
// rewriting one (a run ends) and dropping elements from the front (a prune). The reader keeps
// neither the last file nor its bytes, only where each element lay and a keyed digest of its
// bytes (RunsElements), and reads the new file through a window of a quarter of a megabyte that
// it keeps from read to read (FileWindow). Three routes, cheapest first:
//   - patch: the old elements the new file still holds at the same offsets from its start, and
//     moved by the change in size from its end, are confirmed by their digests, without
//     splitting; only the few new elements between are split out, matched against the old
//     ones and decoded when none matches;
//   - split: the whole file streams through the splitter (JsonSpans), each element is digested
//     as it passes, matched against all old ones and decoded in place when none matches;
//   - whole document: when most of the first elements match none (the file was rewritten), or
//     the file is not a clean array, it is read whole and decoded as one document, as
//     VeskFiles::runs does.
// Every route hands what it found to one change builder (RunsChangeBuilder).
//
// Why the result equals VeskFiles::runs: a file is a valid JSON array exactly when it is
// `[`, values separated by commas and `]` (with white space), each value valid JSON by itself
// and nested no deeper than the whole document allows minus one. Equal bytes decode to equal
// records. Bytes equal to a valid old element are valid. Equal digests stand for equal bytes
// (KeyedDigest says why that is safe). Whatever cannot be split that way is parsed as one
// document; whatever fails that is not an array and gives nothing. A file that changed while
// it was read (fstat before and after differ, or it gave fewer bytes than its size) is read
// again before anything is kept.

namespace vesk {
namespace {

static_assert(FileWindow::kPadding >= simdjson::SIMDJSON_PADDING);
// How many elements between the kept start and end the patch route splits out at most.
constexpr std::size_t kFewElements = 64;
// When most of a file's first elements match no old element, the file counts as rewritten and
// is decoded as one document; how many are looked at, and how many misses are "most".
constexpr std::size_t kFirstElements = 16;
constexpr std::size_t kFirstMisses = 12;
// How many misses are looked up by a scan of the old elements before a table of them is built.
constexpr std::size_t kScans = 3;
// An element of a valid array is nested one level deeper than it is when parsed alone.
constexpr std::size_t kElementDepth = simdjson::DEFAULT_MAX_DEPTH - 1;

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Whether `gap` is white space around one comma (`comma`) or white space alone.
bool separates(std::string_view gap, bool comma) {
  std::size_t i = 0;
  while (i < gap.size() && isSpace(gap[i])) ++i;
  if (comma) {
    if (i == gap.size() || gap[i] != ',') return false;
    ++i;
    while (i < gap.size() && isSpace(gap[i])) ++i;
  }
  return i == gap.size();
}

enum class Decoded { record, skipped, invalid };

// Reads one element of the array as a record, as VeskFiles::runs does.
bool readRecord(simdjson::dom::element element, RunRecord& out) {
  json::Failure failure{.quiet = true};
  json::PathLink at;
  return read(json::Value(element, at, failure), out);
}

// Parses one element by itself and reads it as a record. `bytes` must be followed by
// FileWindow::kPadding readable bytes.
Decoded decode(simdjson::dom::parser& parser, std::string_view bytes, RunRecord& out) {
  simdjson::dom::element root;
  if (json::parse(parser, bytes, true).get(root) != simdjson::SUCCESS) return Decoded::invalid;
  return readRecord(root, out) ? Decoded::record : Decoded::skipped;
}

// What one look at the file came to.
enum class Look {
  unchanged,
  changed,
  torn,  // the file changed while it was read: what was read is void
};

}  // namespace

struct RunsReader::State {
  std::filesystem::path file;
  // Parses elements one at a time, so its memory stays that of one element.
  simdjson::dom::parser parser{};
  FileWindow window{};
  std::vector<RunRecord> records{};
  RunsChange change{};
  // Records to decode into: those the read before removed, whose texts have storage.
  std::vector<RunRecord> spare{};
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

  // The file being read: its size when opened, and whether it has changed since.
  std::size_t fileSize = 0;
  std::function<bool()> torn{};

  explicit State(std::filesystem::path runs) : file(std::move(runs)) {
    // Without memory for this, the element parses fail and the file is read as one document.
    if (parser.allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, kElementDepth) !=
        simdjson::SUCCESS) {
      parser = simdjson::dom::parser(0);
    }
  }

  // Forgets the last file: every record is removed. Whether there were any.
  bool clear() {
    elements = {};
    comparable = false;
    isArray = false;
    return removeEvery(records, change);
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
      for (std::size_t i = 0; i < k; ++i) count += elements[i].isRecord() ? 1u : 0u;
      return count;
    }
    for (std::size_t i = k; i < elements.size(); ++i) count += elements[i].isRecord() ? 1u : 0u;
    return records.size() - count;
  }

  // Decodes `element` (its bytes `bytes`, padded) into a record taken from the spare ones;
  // false when it is not valid JSON.
  bool decodeNew(Element& element, std::string_view bytes, std::vector<RunRecord>& decoded,
                 RecordSources& sources) {
    RunRecord& record = decoded.emplace_back(take());
    switch (decode(parser, bytes, record)) {
      case Decoded::record:
        element.setRecord();
        sources.push_back(records.size() + decoded.size() - 1);
        return true;
      case Decoded::skipped:
        spare.push_back(std::move(record));
        decoded.pop_back();
        return true;
      case Decoded::invalid:
        spare.push_back(std::move(record));
        decoded.pop_back();
        return false;
    }
    return false;
  }

  // Gives records decoded by a read that is void back to the spare ones.
  void giveBack(std::vector<RunRecord>& decoded) {
    for (RunRecord& record : decoded) spare.push_back(std::move(record));
  }

  bool readFile();
  Look load();
  std::optional<std::pair<std::size_t, std::size_t>> brackets();
  std::optional<Look> patch(std::size_t newOpen, std::size_t newClose);
  Look split();
  Look wholeDocument();
  void checkInvariants() const;
};

// Where the new file's `[` and `]` are, when it is shaped `ws [ ... ] ws`; nothing otherwise,
// and nothing with `torn` set when it could not be read.
std::optional<std::pair<std::size_t, std::size_t>> RunsReader::State::brackets() {
  constexpr std::size_t kLook = 4096;
  std::size_t openAt = 0;
  for (;; openAt += kLook) {
    if (openAt >= fileSize) return std::nullopt;
    std::optional<std::string_view> head =
        window.view(openAt, std::min(fileSize, openAt + kLook), true);
    if (!head) return std::nullopt;
    std::size_t i = 0;
    while (i < head->size() && isSpace((*head)[i])) ++i;
    if (i == head->size()) continue;
    if ((*head)[i] != '[') return std::nullopt;
    openAt += i;
    break;
  }
  std::size_t closeEnd = fileSize;
  for (;; closeEnd -= std::min(closeEnd, kLook)) {
    if (closeEnd <= openAt + 1) return std::nullopt;
    std::size_t from = closeEnd > openAt + 1 + kLook ? closeEnd - kLook : openAt + 1;
    std::optional<std::string_view> tail = window.view(from, closeEnd, false);
    if (!tail) return std::nullopt;
    std::size_t i = tail->size();
    while (i > 0 && isSpace((*tail)[i - 1])) --i;
    if (i == 0) continue;
    if ((*tail)[i - 1] != ']') return std::nullopt;
    return std::pair{openAt, from + i - 1};
  }
}

// Reads the file being read and updates the records: the reader picks the route.
Look RunsReader::State::load() {
  if (!comparable) return wholeDocument();
  std::optional<std::pair<std::size_t, std::size_t>> ends = brackets();
  if (!ends) return wholeDocument();
  if (std::optional<Look> look = patch(ends->first, ends->second)) return *look;
  return split();
}

// Confirms the old elements that the new file still holds where they were at its start and at
// its end, by their digests, and looks only at the new elements between them. Nothing when
// the new file cannot be read this way.
std::optional<Look> RunsReader::State::patch(std::size_t newOpen, std::size_t newClose) {
  std::size_t n = elements.size();
  // The old elements at the same offsets, from the start.
  std::size_t k = 0;
  std::size_t from = newOpen + 1;
  if (newOpen == open) {
    for (; k < n; ++k) {
      const Element& e = elements[k];
      if (e.end() > newClose) break;
      std::optional<std::string_view> bytes = window.view(from, e.end(), true);
      if (!bytes) return Look::torn;
      if (!separates(bytes->substr(0, e.offset() - from), k > 0)) break;
      if (KeyedDigest::of(bytes->substr(e.offset() - from)) != e.digest()) break;
      from = e.end();
    }
  }
  // The old elements moved by the change in size, from the end.
  bool grew = fileSize >= size;
  std::size_t shift = grew ? fileSize - size : size - fileSize;
  std::size_t j = n;
  std::size_t to = newClose;
  for (; j > k; --j) {
    const Element& e = elements[j - 1];
    if (!grew && e.offset() < shift) break;
    std::size_t start = grew ? e.offset() + shift : e.offset() - shift;
    if (start < from || start + e.size() > to) break;
    std::optional<std::string_view> bytes = window.view(start, to, false);
    if (!bytes) return Look::torn;
    if (!separates(bytes->substr(e.size()), j < n)) break;
    if (KeyedDigest::of(bytes->substr(0, e.size())) != e.digest()) break;
    to = start;
  }

  // What lies between: values, with the commas that the kept elements around them need.
  JsonSpans list = JsonSpans::list(from, k > 0);
  std::vector<JsonSpans::Span> spans;
  for (std::size_t at = from; at < to;) {
    std::size_t end = std::min(to, at + FileWindow::kCapacity);
    std::optional<std::string_view> bytes = window.view(at, end, true);
    if (!bytes) return Look::torn;
    // Many elements to look at get the split route, which moves each record once.
    if (!list.feed(*bytes, spans) || spans.size() > kFewElements) return std::nullopt;
    at = end;
  }
  list.finish(spans);
  if (!list.complete(j < n)) return std::nullopt;

  // Where each new record comes from (RecordSources).
  std::size_t rk = recordsBefore(k);
  std::size_t rj = rk;
  for (std::size_t e = k; e < j; ++e) rj += elements[e].isRecord() ? 1u : 0u;
  Matcher matcher(elements, kScans);
  RecordSources sources;
  std::vector<RunRecord> decoded;
  std::vector<Element> found;
  std::size_t guess = k;
  for (const JsonSpans::Span& span : spans) {
    std::optional<std::string_view> bytes = window.view(span.begin, span.end, true);
    if (!bytes) {
      giveBack(decoded);
      return Look::torn;
    }
    Element& element = found.emplace_back(span.begin, span.end - span.begin);
    element.setDigest(*bytes);
    std::size_t match = matcher.find(element, {guess, j + found.size() - 1 - spans.size()});
    guess = match == kNoElement ? guess + 1 : match + 1;
    if (match == kNoElement) {
      if (!decodeNew(element, *bytes, decoded, sources)) {
        giveBack(decoded);
        return std::nullopt;
      }
      continue;
    }
    if (!elements[match].isRecord()) continue;
    element.setRecord();
    // The record index of the match, counted from k's.
    std::size_t count = 0;
    for (std::size_t e = std::min(match, k); e < std::max(match, k); ++e) {
      count += elements[e].isRecord() ? 1u : 0u;
    }
    sources.push_back(match >= k ? rk + count : rk - count);
  }
  if (torn()) {
    giveBack(decoded);
    return Look::torn;
  }

  bool changed = applySources(records, rk, rj, sources, decoded, change);
  for (std::size_t e = j; e < n; ++e) elements[e].move(shift, grew);
  auto at = [&](std::size_t i) { return elements.begin() + static_cast<std::ptrdiff_t>(i); };
  if (std::size_t count = n - (j - k) + found.size(); count > elements.capacity()) {
    elements.reserve(withRoom(count));
  }
  elements.erase(at(k), at(j));
  elements.insert(at(k), found.begin(), found.end());
  open = newOpen;
  close = newClose;
  size = fileSize;
  return changed ? Look::changed : Look::unchanged;
}

// Streams the whole new file through the splitter, digesting each element as it passes, keeps
// the records of old elements with equal bytes and decodes the others where they lie in the
// window. A file whose first elements mostly match none, or that is no clean array, is decoded
// as one document.
Look RunsReader::State::split() {
  JsonSpans array = JsonSpans::array();
  std::vector<JsonSpans::Span> spans;
  std::vector<Element> found;
  found.reserve(elements.size() + elements.size() / 64 + 16);
  Matcher matcher(elements, 0);
  RecordSources sources;
  sources.reserve(records.size() + records.size() / 64 + 16);
  std::vector<RunRecord> decoded;
  std::size_t firstMisses = 0;
  std::size_t guess = 0;
  for (std::size_t at = 0; at < fileSize;) {
    // An element that began in the last window is read again from its start, so that it lies
    // whole in this one; one longer than half a window is read apart.
    std::size_t windowStart = at;
    if (array.inElement() && at - array.elementBegin() <= FileWindow::kCapacity / 2) {
      windowStart = array.elementBegin();
    }
    std::size_t end = std::min(fileSize, windowStart + FileWindow::kCapacity);
    std::optional<std::string_view> window_ = window.view(windowStart, end, true);
    if (!window_) {
      giveBack(decoded);
      return Look::torn;
    }
    spans.clear();
    if (!array.feed(window_->substr(at - windowStart), spans)) {
      giveBack(decoded);
      return wholeDocument();
    }
    for (const JsonSpans::Span& span : spans) {
      std::optional<std::string_view> bytes =
          span.begin >= windowStart ? window_->substr(span.begin - windowStart, span.end - span.begin)
                                    : window.apart(span.begin, span.end);
      if (!bytes) {
        giveBack(decoded);
        return Look::torn;
      }
      Element& element = found.emplace_back(span.begin, span.end - span.begin);
      element.setDigest(*bytes);
      std::size_t match = matcher.find(element, {guess});
      guess = match == kNoElement ? guess + 1 : match + 1;
      if (match == kNoElement) {
        if ((found.size() <= kFirstElements && ++firstMisses >= kFirstMisses) ||
            !decodeNew(element, *bytes, decoded, sources)) {
          giveBack(decoded);
          return wholeDocument();
        }
        continue;
      }
      if (!elements[match].isRecord()) continue;
      element.setRecord();
      sources.push_back(matcher.recordOf(match));
    }
    at = end;
  }
  if (!array.complete()) {
    giveBack(decoded);
    return wholeDocument();
  }
  if (torn()) {
    giveBack(decoded);
    return Look::torn;
  }
  bool changed = applySources(records, 0, records.size(), sources, decoded, change);
  if (found.capacity() > 2 * withRoom(found.size())) {  // the file shrank a lot
    elements.clear();
    elements.shrink_to_fit();
    elements.reserve(withRoom(found.size()));
    elements.assign(found.begin(), found.end());
  } else {
    elements = std::move(found);
  }
  open = array.openBracket();
  close = array.closeBracket();
  size = fileSize;
  comparable = true;
  isArray = true;
  return changed ? Look::changed : Look::unchanged;
}

// Reads the whole new file and parses it as one document, as VeskFiles::runs does, and reads
// every element; splits it too, so that the next read can compare. The records equal to the
// old ones at the start and at the end count as kept.
Look RunsReader::State::wholeDocument() {
  std::optional<std::string_view> text = window.view(0, fileSize, true);
  if (!text) return Look::torn;
  // A parser of its own, whose memory (more than the file's size) goes with this read.
  simdjson::dom::parser whole;
  simdjson::dom::element root;
  simdjson::dom::array array;
  bool parsed = json::parse(whole, *text, true).get(root) == simdjson::SUCCESS &&
                root.get_array().get(array) == simdjson::SUCCESS;
  JsonSpans splitter = JsonSpans::array();
  std::vector<JsonSpans::Span> spans;
  bool splits = parsed && splitter.feed(*text, spans) && splitter.complete() &&
                spans.size() == array.size();
  std::vector<Element> found;
  if (splits) {
    found.reserve(withRoom(spans.size()));
    for (const JsonSpans::Span& span : spans) {
      found.emplace_back(span.begin, span.end - span.begin)
          .setDigest(text->substr(span.begin, span.end - span.begin));
    }
  }
  if (torn()) return Look::torn;
  if (!parsed) return clear() ? Look::changed : Look::unchanged;

  // The elements, walked from both ends. Records equal to the old ones at either end are
  // decoded one at a time into the same record and compared; only those between are kept.
  // A rewrite that keeps most records so allocates for few: a vector of every record decoded
  // anew, let go of right after, is tens of megabytes whose pages glibc's allocator keeps in
  // its heap from then on (freeing it raises its threshold for mapping large blocks apart).
  std::vector<simdjson::dom::element> items;
  items.reserve(array.size());
  for (simdjson::dom::element element : array) items.push_back(element);
  auto markRecord = [&](std::size_t index) {
    if (splits) found[index].setRecord();
  };
  std::size_t n = records.size();
  RunRecord scratch = take();
  std::size_t front = 0;
  std::size_t head = 0;  // the elements before it hold the records kept at the front
  for (; head < items.size() && front < n; ++head) {
    if (!readRecord(items[head], scratch)) continue;
    if (scratch != records[front]) break;
    markRecord(head);
    ++front;
  }
  std::size_t back = 0;
  std::size_t tail = items.size();  // the elements from it on hold those kept at the back
  for (; tail > head && back < n - front; --tail) {
    if (!readRecord(items[tail - 1], scratch)) continue;
    if (scratch != records[n - 1 - back]) break;
    markRecord(tail - 1);
    ++back;
  }
  spare.push_back(std::move(scratch));

  // Those between, into the records the read before removed.
  std::vector<RunRecord> fresh;
  fresh.reserve(withRoom(tail - head));
  for (std::size_t index = head; index < tail; ++index) {
    RunRecord record = take();
    if (readRecord(items[index], record)) {
      markRecord(index);
      fresh.push_back(std::move(record));
    } else {
      spare.push_back(std::move(record));
    }
  }
  items = {};

  bool changed = false;
  if (front == 0 && back == 0) {
    changed = replaceAll(records, std::move(fresh), change);
  } else {
    RecordSources sources(fresh.size());
    for (std::size_t i = 0; i < sources.size(); ++i) sources[i] = n + i;
    changed = applySources(records, front, n - back, sources, fresh, change);
  }
  if (splits) {
    elements = std::move(found);
    open = splitter.openBracket();
    close = splitter.closeBracket();
    size = fileSize;
    comparable = true;
  } else {
    elements = {};
    comparable = false;
  }
  isArray = true;
  return changed ? Look::changed : Look::unchanged;
}

// What must hold between reads: the elements lie in order inside the brackets, and as many of
// them read as records as there are records. Debug builds only.
void RunsReader::State::checkInvariants() const {
#ifndef NDEBUG
  if (!comparable) {
    assert(elements.empty());
    return;
  }
  assert(isArray && open < close && close < size);
  std::size_t at = open + 1;
  std::size_t recordCount = 0;
  for (const Element& e : elements) {
    assert(e.offset() >= at && e.size() > 0 && e.end() <= close);
    at = e.end();
    recordCount += e.isRecord() ? 1u : 0u;
  }
  assert(recordCount == records.size());
  assert(change.removed.size() == change.removedAt.size());
#endif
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
  bool changed = false;
  try {
    changed = s.readFile();
  } catch (const std::bad_alloc&) {
    // Without memory for this file the reader knows nothing of it, as for one it cannot read.
    s.window.stop();
    s.torn = {};
    s.stamp.reset();
    try {
      changed = s.clear();
    } catch (const std::bad_alloc&) {
      // Not even for saying so: the records stay as they were, and the next read tries again.
      changed = false;
    }
  }
  // Those not decoded into go. Whether their memory goes back to the system is the
  // application's policy, not the library's.
  s.spare = {};
  // Records equal to the last ones are no change, whatever bytes they came from.
  if (!changed) keepEvery(s.records, s.change);
  s.checkInvariants();
  return {s.records, changed, s.change, s.isArray};
}

// Reads the file when its stamp says it may have changed; whether the records changed.
bool RunsReader::State::readFile() {
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0 && stamp && *stamp == FileStamp::of(info) && !racy) {
    return false;
  }
  // A file that changes while it is read is being written: it is read again, a few times.
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::int64_t now = FileStamp::now();
    std::optional<ReadableFile> source = ReadableFile::open(file, info);
    if (!source) break;
    FileStamp opened = FileStamp::of(info);
    fileSize = static_cast<std::size_t>(info.st_size);
    torn = [&] {
      struct stat after {};
      return ::fstat(source->descriptor(), &after) != 0 || FileStamp::of(after) != opened;
    };
    window.start(*source, fileSize);
    Look look = load();
    window.stop();
    torn = {};
    if (look == Look::torn) continue;
    // Stamped as opened: whatever the read gave is at least as new as the stamp.
    stamp = opened;
    racy = stamp->racyAt(now);
    return look == Look::changed;
  }
  stamp.reset();
  return clear();
}

}  // namespace vesk
