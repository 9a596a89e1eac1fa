/*
 * Drives one RunsReader through successive states of runs.json in a temporary directory and
 * compares each update with VeskFiles::runs, which decodes the same file without memory of earlier
 * reads. Since the reader carries its records from read to read, the order of writes and reads is
 * part of each test. Beyond equal records, the tests check that the reported change leads exactly
 * from the last records to the new ones, and that work is saved: unchanged files aren't read again
 * and unchanged elements keep their storage.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "VeskKit/Lossy.hpp"
#include "VeskKit/RunsReader.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "tests/Printers.hpp"
#include "tests/RunsEdits.hpp"
#include "tests/TempDir.hpp"

namespace vesk {
namespace {

using testing::Documents;
using testing::overwrite;
using testing::record;
using testing::replace;
using testing::TempDir;

// Bytes this process has read from files and pipes so far.
long long bytesRead() {
  // Linux lists these counters as pairs of name and number. Bytes served from the page cache count
  // too, so a read shows up even when the disk isn't touched. The result is -1 if the counter
  // can't be found.
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

// Waits until the file's times are old enough for its stamp to be trusted.
void waitUntilSettled(const std::filesystem::path& file) {
  // Returns void because the ASSERT macros leave the function with a plain return.
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  auto changed = std::chrono::system_clock::time_point(
      std::chrono::seconds(info.st_ctim.tv_sec) + std::chrono::nanoseconds(info.st_ctim.tv_nsec));
  // Both times without a fraction suggest a file system that stamps whole seconds, which needs the
  // longer wait: a change at 10.000 s is waited out until 13.000 s, one at 10.250 s only until
  // 10.450 s. If the moment has already passed, the sleep returns at once.
  bool wholeSeconds = info.st_mtim.tv_nsec == 0 && info.st_ctim.tv_nsec == 0;
  auto settled =
      changed + (wholeSeconds ? std::chrono::seconds(3) : std::chrono::milliseconds(200));
  std::this_thread::sleep_until(settled);
}

TEST(RunsReader, GivesWhatTheStatelessReaderGivesForPlainCases) {
  TempDir dir;
  VeskPaths paths{.home = dir.path()};
  RunsReader reader(paths);
  RunsReader::Update first = reader.read();
  EXPECT_TRUE(first.records.empty());
  EXPECT_FALSE(first.changed) << "missing file, nothing before";

  // Of the six elements only the two full records decode; the others are skipped without spooling
  // the rest of the list.
  replace(paths, "[" + record(1) + R"(,{"name":"n"},7,"s",null,)" + record(2) + "]");
  RunsReader::Update second = reader.read();
  EXPECT_TRUE(second.changed);
  EXPECT_EQ(second.records, VeskFiles::runs(paths));
  ASSERT_EQ(second.records.size(), 2u);
  // The update refers to the reader's own list, not to a copy, so whatever must outlast the next
  // read has to be copied out of it.
  EXPECT_EQ(&second.records, &reader.records());

  // An empty file is not a JSON array, so decoded is false, yet the loss of the two records still
  // counts as a change.
  replace(paths, "");
  RunsReader::Update empty = reader.read();
  EXPECT_TRUE(empty.changed);
  EXPECT_TRUE(empty.records.empty());
  EXPECT_FALSE(empty.decoded);

  // A record has to be there first: removing the file is a change only when something was read
  // before, unlike the missing file at the start.
  replace(paths, "[" + record(3) + "]");
  ASSERT_EQ(reader.read().records.size(), 1u);
  std::filesystem::remove(paths.runs());
  RunsReader::Update gone = reader.read();
  EXPECT_TRUE(gone.changed);
  EXPECT_TRUE(gone.records.empty());
}

TEST(RunsReader, NeverBlocksOnEntriesThatAreNotRegularFilesAndHonoursTheSizeCap) {
  TempDir dir;
  VeskPaths paths{.home = dir.path()};
  RunsReader reader(paths);
  // Starting from one record makes the step to the FIFO visible as a change.
  replace(paths, "[" + record(1) + "]");
  ASSERT_EQ(reader.read().records.size(), 1u);

  std::filesystem::remove(paths.runs());
  ASSERT_EQ(::mkfifo(paths.runs().c_str(), 0600), 0);  // a reader would block on a FIFO
  EXPECT_TRUE(reader.read().changed);
  EXPECT_TRUE(reader.records().empty());

  std::filesystem::remove(paths.runs());
  // A directory can be opened for reading, but reading from it fails.
  std::filesystem::create_directory(paths.runs());
  EXPECT_TRUE(reader.read().records.empty());

  std::filesystem::remove(paths.runs());
  replace(paths, "[]");
  std::filesystem::resize_file(paths.runs(), (std::uintmax_t{1} << 30) + 1);  // sparse
  EXPECT_TRUE(reader.read().records.empty());
}

TEST(RunsReader, DoesNotReadAnUnchangedFileAgain) {
  TempDir dir;
  VeskPaths paths{.home = dir.path()};
  std::string contents = "[" + record(1) + "," + record(2) + "]";
  replace(paths, contents);
  // The wait comes before the first read, so that the stamp the reader remembers is already old
  // enough to rely on. Without it the second read could rightly go back to the bytes.
  waitUntilSettled(paths.runs());
  RunsReader reader(paths);
  ASSERT_TRUE(reader.read().changed);

  // Two readings in a row give the cost of one reading of the counter. The difference taken after
  // the read below contains that cost once as well, so the two are equal only if the reader itself
  // read nothing.
  long long start = bytesRead();
  long long before = bytesRead();  // reading the counter counts too
  RunsReader::Update again = reader.read();
  EXPECT_EQ(bytesRead() - before, before - start);
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(again.records.size(), 2u);

  // The same bytes under a new inode are read, compared and found unchanged.
  replace(paths, contents);
  RunsReader::Update renamed = reader.read();
  EXPECT_GT(bytesRead(), before);
  EXPECT_FALSE(renamed.changed);
}

TEST(RunsReader, ReadsARacilyCleanFileAgain) {
  TempDir dir;
  VeskPaths paths{.home = dir.path()};
  RunsReader reader(paths);
  // Two writes of the same size in the same tick of the file system's clock leave the
  // stamp as it was; only the bytes tell them apart.
  for (int attempt = 0; attempt < 20; ++attempt) {
    overwrite(paths, "[" + record(1) + "]");
    // This read between the two writes makes the reader remember the stamp of the first contents;
    // the second write then has to be noticed without any help from the stamp.
    ASSERT_EQ(reader.read().records.size(), 1u);
    struct stat before {};
    ::stat(paths.runs().c_str(), &before);
    overwrite(paths, "[" + record(2) + "]");
    struct stat after {};
    ::stat(paths.runs().c_str(), &after);
    if (before.st_mtim.tv_nsec != after.st_mtim.tv_nsec ||
        before.st_ctim.tv_nsec != after.st_ctim.tv_nsec ||
        before.st_mtim.tv_sec != after.st_mtim.tv_sec) {
      continue;  // the clock ticked between the writes: try again
    }
    RunsReader::Update update = reader.read();
    EXPECT_TRUE(update.changed);
    EXPECT_EQ(update.records, VeskFiles::runs(paths));
    // One pair of writes within the same tick proves the point, so the remaining attempts aren't
    // needed.
    return;
  }
  // Whether two writes share a tick depends on the file system, so never seeing it is no failure
  // of the reader.
  GTEST_SKIP() << "the file system's clock never showed two writes in one tick";
}

TEST(RunsReader, KeepsTheRecordsOfUnchangedElements) {
  TempDir dir;
  VeskPaths paths{.home = dir.path()};
  RunsReader reader(paths);
  // Long texts live outside the record; their storage moves with a kept record.
  auto element = [](std::size_t n, std::string_view extra = "") {
    return record(n, R"(,"url":"https://example.com/a/long/address/)" + std::to_string(n) + "\"" +
                         std::string(extra));
  };
  auto join = [](const std::vector<std::string>& elements) {
    std::string text = "[";
    for (const std::string& e : elements) text += (text.size() > 1 ? ",\n" : "") + e;
    return text + "]";
  };
  std::vector<std::string> elements;
  for (std::size_t n = 0; n < 50; ++n) elements.push_back(element(n));
  replace(paths, join(elements));
  ASSERT_EQ(reader.read().records.size(), 50u);
  // Gives the address of the url text of run n, found by its summons, or null if no record has it.
  // Moving a long string hands over its buffer, so an equal address later means the record was
  // moved along, not decoded anew.
  auto storage = [&](std::size_t n) {
    for (const RunRecord& r : reader.records()) {
      if (r.summons == "s" + std::to_string(n)) return static_cast<const void*>(r.url->data());
    }
    return static_cast<const void*>(nullptr);
  };
  std::vector<const void*> kept;
  // Runs 50 to 59 don't exist yet and start as null; their addresses are filled in when a step
  // adds them.
  for (std::size_t n = 0; n < 60; ++n) kept.push_back(storage(n));
  // The list has room for appends: following a growing file does not move every record.
  const RunRecord* list = reader.records().data();

  struct Step {
    std::string_view name;
    std::function<void()> edit;
    std::size_t decoded;  // the run whose record is new
  };
  // Each step edits the elements the step before left behind. The last one drops runs 0 to 4, so
  // runs 5 to 50 all move five places forward and must still keep their storage.
  const Step steps[] = {
      {"append", [&] { elements.push_back(element(50)); }, 50},
      {"outcome of the last", [&] { elements.back() = element(50, R"(,"outcome":"done")"); }, 50},
      {"outcome in the middle", [&] { elements[20] = element(20, R"(,"outcome":"failed")"); }, 20},
      {"prune and append",
       [&] {
         elements.erase(elements.begin(), elements.begin() + 5);
         elements.push_back(element(51));
       },
       51},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.edit();
    replace(paths, join(elements));
    RunsReader::Update update = reader.read();
    EXPECT_TRUE(update.changed);
    ASSERT_EQ(update.records, VeskFiles::runs(paths));
    EXPECT_EQ(update.records.data(), list) << "the record list moved";
    for (const RunRecord& r : update.records) {
      std::size_t n = std::stoul(r.summons.substr(1));
      if (n == step.decoded) {
        // The new address becomes the one to keep from here on: run 50 is decoded in the first two
        // steps and must stay put in the third.
        kept[n] = r.url->data();
      } else {
        EXPECT_EQ(static_cast<const void*>(r.url->data()), kept[n]) << "decoded again: " << n;
      }
    }
  }
}

// Whether runs.json is there and a JSON array, as the stateless reader decodes it.
bool decodes(const VeskPaths& paths) {
  std::ifstream in(paths.runs(), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that can't be opened gives false before its empty text is decoded.
  return in.is_open() && Lossy<RunRecord>::decode(text).has_value();
}

// `change` tells exactly how `now` follows from `last`: its pieces cover `now` in order, every
// index of `last` is either kept once or removed, and applying it gives `now`.
void expectExactChange(const RunsChange& change, const std::vector<RunRecord>& last,
                       const std::vector<RunRecord>& now) {
  std::size_t covered = 0;
  // Counts how often each index of the last read is accounted for. If the first of three records
  // is dropped and one is appended, the pieces are two records from index 1 and one new record,
  // and removedAt is {0}: the pieces cover 3 records and every count is 1.
  std::vector<int> uses(last.size(), 0);
  for (const RunsChange::Piece& piece : change.pieces) {
    EXPECT_GT(piece.count, 0u) << "an empty piece";
    covered += piece.count;
    // A piece without a source stands for new records and uses no index of the last read.
    if (!piece.from) continue;
    ASSERT_LE(*piece.from + piece.count, last.size()) << "a piece past the last records";
    for (std::size_t i = *piece.from; i < *piece.from + piece.count; ++i) ++uses[i];
  }
  EXPECT_EQ(covered, now.size()) << "the pieces do not cover the new records";
  // The two lists run in parallel: removed[k] is the record that stood at index removedAt[k].
  ASSERT_EQ(change.removed.size(), change.removedAt.size());
  EXPECT_TRUE(std::is_sorted(change.removedAt.begin(), change.removedAt.end()));
  for (std::size_t k = 0; k < change.removedAt.size(); ++k) {
    ASSERT_LT(change.removedAt[k], last.size());
    ++uses[change.removedAt[k]];
    EXPECT_EQ(change.removed[k], last[change.removedAt[k]]) << "removed at " << change.removedAt[k];
  }
  for (std::size_t i = 0; i < last.size(); ++i) {
    EXPECT_EQ(uses[i], 1) << "index " << i << " of the last read is neither kept once nor removed";
  }
  EXPECT_EQ(change.applied(last, now), now);
}

TEST(RunsReader, AgreesWithTheStatelessReaderOverEditSequences) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    TempDir dir;
    VeskPaths paths{.home = dir.path()};
    RunsReader reader(paths);
    Documents documents(seed);
    std::vector<RunRecord> before;
    for (int step = 0; step < 400; ++step) {
      std::string contents = documents.next();
      // Where both conditions hold, as at step 31, the file is overwritten and not removed.
      if (step % 7 == 3) {
        overwrite(paths, contents);
      } else if (step % 13 == 5) {
        std::filesystem::remove(paths.runs());
      } else {
        replace(paths, contents);
      }
      RunsReader::Update update = reader.read();
      std::vector<RunRecord> expected = VeskFiles::runs(paths);
      ASSERT_EQ(update.records, expected) << "seed " << seed << ", step " << step << ":\n"
                                          << contents;
      // Changed speaks of the records, not of the bytes: a file written differently that decodes
      // to the same list must be reported as unchanged.
      ASSERT_EQ(update.changed, expected != before) << "seed " << seed << ", step " << step;
      expectExactChange(update.change, before, update.records);
      // A failed ASSERT inside the helper ends only the helper, so the test stops here itself,
      // before later steps build on a wrong state.
      ASSERT_FALSE(HasFailure()) << "seed " << seed << ", step " << step << ":\n" << contents;
      ASSERT_EQ(update.changed, !update.change.none()) << "seed " << seed << ", step " << step;
      ASSERT_EQ(update.decoded, decodes(paths)) << "seed " << seed << ", step " << step;
      // The expected list serves as the next starting point because it is a separate copy, while
      // update.records refers to the reader's own list.
      before = std::move(expected);
    }
  }
}

TEST(RunsReader, AgreesWhereElementsCrossTheEndsOfItsReadingWindow) {
  // A file of many of the reader's windows, edited by every route:
  // elements straddle the windows' ends, and one is longer than a window.
  TempDir dir;
  VeskPaths paths{.home = dir.path()};
  RunsReader reader(paths);
  std::vector<std::string> elements;
  for (std::size_t n = 0; n < 45'000; ++n) elements.push_back(record(n));
  auto join = [&] {
    std::string text = "[";
    for (const std::string& e : elements) text += (text.size() > 1 ? ",\n" : "") + e;
    return text + "]";
  };
  struct Step {
    std::string_view name;
    std::function<void()> edit;
  };
  // The steps build on each other. The long url has 9 · 2^19 = 4,718,592 characters, and the torn
  // element stands well inside the file, with thousands of elements before and after it.
  const Step steps[] = {
      {"first read", [] {}},
      {"append", [&] { elements.push_back(record(45'000)); }},
      {"outcome in the middle",
       [&] { elements[22'000] = record(22'000, R"(,"outcome":"done","finishedAt":9)"); }},
      {"prune and append",
       [&] {
         elements.erase(elements.begin(), elements.begin() + 7);
         elements.push_back(record(45'001));
       }},
      {"an element longer than a window",
       [&] { elements.push_back(record(45'002, R"(,"url":")" + std::string(9 << 19, 'u') + "\"")); }},
      {"torn in the middle", [&] { elements[30'000].resize(100); }},
      {"whole again", [&] { elements[30'000] = record(30'000); }},
  };
  // Empty to begin with, so the change of the first read has to account for all 45,000 records as
  // new.
  std::vector<RunRecord> before;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.edit();
    replace(paths, join());
    RunsReader::Update update = reader.read();
    std::vector<RunRecord> expected = VeskFiles::runs(paths);
    ASSERT_EQ(update.records.size(), expected.size());
    // Compared as a plain truth value, so a mismatch doesn't print two lists of some 45,000
    // records.
    ASSERT_TRUE(update.records == expected);
    expectExactChange(update.change, before, update.records);
    before = std::move(expected);
  }
}

}  // namespace
}  // namespace vesk
