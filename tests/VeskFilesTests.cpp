/*
 * Checks that the readers of the data directory answer with an empty value, not a failure, when a
 * file is missing, damaged, too large or not a regular file. The tests write their input into a
 * temporary folder and hand its path to VeskFiles, which holds no state between the calls seen
 * here. What counts as damage differs by file: one bad run spoils the whole state, while the runs
 * array and the step lines lose only the bad entry. The last tests cover the pause flag, which is
 * about an entry's existence, and process ids.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "VeskKit/RunPlace.hpp"
#include "VeskKit/RunsReader.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "tests/Printers.hpp"
#include "tests/TempDir.hpp"

namespace vesk {
namespace {

using testing::TempDir;

constexpr std::string_view kGoodState =
    R"({"pid":7,"startedAt":1,"updatedAt":2,"apps":{},"runs":[]})";

// The summons is pasted into the JSON as it stands, so it must hold no quote, backslash or control
// character. The callers tell records apart by it.
std::string record(std::string_view summons) {
  return R"({"name":"n","summons":")" + std::string(summons) +
         R"(","app":"a","ref":"r","tool":"claude","sessionId":"s","cwd":"/","startedAt":5})";
}

TEST(VeskFilesState, ReadsAGoodFileAndGivesNothingForAnyBadOne) {
  TempDir dir;
  VeskPaths paths{.home = dir.path()};
  EXPECT_EQ(VeskFiles::state(paths), std::nullopt) << "missing file";
  EXPECT_EQ(VeskFiles::state(VeskPaths{.home = dir.path() / "nowhere"}), std::nullopt);

  dir.write("state.json", kGoodState);
  ASSERT_TRUE(VeskFiles::state(paths).has_value());
  EXPECT_EQ(VeskFiles::state(paths)->pid, 7);

  struct Case {
    std::string_view name;
    std::string contents;
  };
  // A single fault anywhere makes the whole state unreadable. The pid 4294967297 is 2^32 + 1: cut
  // down to 32 bits it would pass for process 1, so the range has to be checked before narrowing.
  const Case cases[] = {
      {"empty", ""},
      {"truncated", std::string(kGoodState.substr(0, kGoodState.size() / 2))},
      {"not JSON", "pid=7"},
      {"not UTF-8", R"({"pid":7,"startedAt":1,"updatedAt":2,"apps":{"\xff":{}},"runs":[]})"},
      {"wrong shape", "[]"},
      {"pid beyond 32 bits",
       R"({"pid":4294967297,"startedAt":1,"updatedAt":2,"apps":{},"runs":[]})"},
      {"one bad run", R"({"pid":7,"startedAt":1,"updatedAt":2,"apps":{},"runs":[{"app":"a"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("state.json", c.contents);
    EXPECT_EQ(VeskFiles::state(paths), std::nullopt);
  }
}

TEST(VeskFilesState, NeverBlocksOrFailsOnEntriesThatAreNotRegularFiles) {
  TempDir dir;
  VeskPaths paths{.home = dir.path()};
  // The state is a folder here and the runs a FIFO without a writer, so a plain open for reading
  // would hang on the second one.
  std::filesystem::create_directory(paths.state());
  EXPECT_EQ(VeskFiles::state(paths), std::nullopt);
  ASSERT_EQ(::mkfifo(paths.runs().c_str(), 0600), 0);  // a reader would block on a FIFO
  EXPECT_TRUE(VeskFiles::runs(paths).empty());
}

TEST(VeskFilesRuns, KeepsEveryGoodElementOfAnArray) {
  TempDir dir;
  VeskPaths paths{.home = dir.path()};
  EXPECT_TRUE(VeskFiles::runs(paths).empty());
  // Six elements, of which the object without its other members, the number, the string and the
  // null are dropped. The two good records keep their order.
  dir.write("runs.json", "[" + record("a") + R"(,{"name":"n"},7,"s",null,)" + record("b") + "]");
  auto records = VeskFiles::runs(paths);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].summons, "a");
  EXPECT_EQ(records[1].summons, "b");
  // Here the outermost value is at fault, so there is no array to pick good elements from and the
  // result is empty.
  for (std::string_view bad : {"", "{}", "[", "\xff[]", "null"}) {
    SCOPED_TRACE(bad);
    dir.write("runs.json", bad);
    EXPECT_TRUE(VeskFiles::runs(paths).empty());
  }
}

TEST(VeskFilesRuns, ReadsAHundredMegabyteFile) {
  TempDir dir;
  std::string json = "[";
  std::string one = record("0123456789012345678901234567890123456789");
  // 714,285 records of 141 bytes, each with a comma, come to 101,428,476 bytes with the opening
  // bracket and the closing "null]", just over the hundred million asserted below.
  constexpr std::size_t kCount = 100'000'000 / 140;
  json.reserve(kCount * (one.size() + 1) + 2);
  for (std::size_t i = 0; i < kCount; ++i) {
    json += one;
    json += ',';
  }
  // The null takes the place after the last comma, where the array could not end, and is itself
  // dropped, so the count stays kCount.
  json += "null]";
  ASSERT_GT(json.size(), 100'000'000u);
  dir.write("runs.json", json);
  EXPECT_EQ(VeskFiles::runs(VeskPaths{.home = dir.path()}).size(), kCount);
}

TEST(VeskFilesRuns, TreatsAFileBeyondTheSizeLimitAsUnreadable) {
  TempDir dir;
  std::filesystem::path file = dir.write("runs.json", "[]");
  std::filesystem::resize_file(file, (std::uintmax_t{1} << 30) + 1);  // sparse: no disk used
  EXPECT_TRUE(VeskFiles::runs(VeskPaths{.home = dir.path()}).empty());
}

// Files within the size limit but beyond the memory at hand read as unreadable, never as an
// exception. Each reader runs in a process of its own (a death-test child) that may not have
// the memory for a sparse file of 512 MiB: under a limit of its address space, or, with
// AddressSanitizer (which reserves far more address space than it uses), under its own
// largest allocation.
TEST(VeskFilesReaders, FileLargerThanTheMemoryAtHandIsUnreadable) {
  TempDir dir;
  VeskPaths paths{.home = dir.path()};
  constexpr std::uintmax_t kSize = std::uintmax_t{512} << 20;
  std::filesystem::path steps = dir.path() / "runs/github/s1.ndjson";
  for (const std::filesystem::path& file :
       {paths.state(), paths.runs(), steps, dir.path() / "work/w/.git"}) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream{file};
    std::filesystem::resize_file(file, kSize);  // sparse: no disk used
  }
  // In this style the child starts the test program afresh and runs this test again up to
  // EXPECT_EXIT. So it makes its own folder and files, and AddressSanitizer reads the options set
  // below as the child starts.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(__SANITIZE_ADDRESS__)
  const char* saved = std::getenv("ASAN_OPTIONS");
  // Options already set are kept in front, joined by a colon, so the run's own settings stay in
  // force beside the two added here.
  std::string options = saved != nullptr ? std::string(saved) + ":" : std::string();
  ::setenv("ASAN_OPTIONS",
           (options + "allocator_may_return_null=1:max_allocation_size_mb=256").c_str(), 1);
  auto limitMemory = [] {};
#else
  // The first number in statm is the address space in use, in pages. Adding 256 MiB leaves room
  // for ordinary work but not for a buffer of 512 MiB. It must run in the child only, as a lowered
  // hard limit can't normally be raised again.
  auto limitMemory = [] {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    auto room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                (rlim_t{256} << 20);
    rlimit limit{.rlim_cur = room, .rlim_max = room};
    ::setrlimit(RLIMIT_AS, &limit);
  };
#endif
  auto allUnreadable = [&] {
    // With an unreadable .git the place still comes from the path: folder work/w gives repository
    // "work", no branch, and exists.
    RunPlace fromPath{.repository = "work", .branch = std::nullopt, .exists = true};
    RunsReader reader(paths);
    return VeskFiles::state(paths) == std::nullopt && VeskFiles::runs(paths).empty() &&
           reader.read().records.empty() && VeskFiles::steps(steps).empty() &&
           RunPlace::fromFolder(dir.path() / "work/w") == fromPath;
  };
  // Exit code 0 needs every reader to give its empty value. An exception that escapes or a kill by
  // a signal ends the child differently and fails the test.
  EXPECT_EXIT(
      {
        limitMemory();
        std::exit(allUnreadable() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#if defined(__SANITIZE_ADDRESS__)
  if (saved != nullptr) {
    ::setenv("ASAN_OPTIONS", saved, 1);
  } else {
    ::unsetenv("ASAN_OPTIONS");
  }
#endif
}

TEST(VeskFilesSteps, KeepsEveryCompleteLineAndSkipsTheRest) {
  TempDir dir;
  struct Case {
    std::string_view name;
    std::string contents;
    std::vector<Step> steps;
  };
  const std::vector<Step> both{{.at = 1, .line = "one"}, {.at = 2.5, .line = "two"}};
  // A line that doesn't parse costs only itself, and an unknown member such as "more" is ignored.
  // Bytes that are not UTF-8 cost the whole file: the good first line before \xC3\x28 is lost too.
  const Case cases[] = {
      {"plain", "{\"at\":1,\"line\":\"one\"}\n{\"at\":2.5,\"line\":\"two\"}\n", both},
      {"no final line feed", "{\"at\":1,\"line\":\"one\"}\n{\"at\":2.5,\"line\":\"two\"}", both},
      {"blank lines", "\n\n{\"at\":1,\"line\":\"one\"}\n\n\n{\"at\":2.5,\"line\":\"two\"}\n\n",
       both},
      {"CR LF", "{\"at\":1,\"line\":\"one\"}\r\n{\"at\":2.5,\"line\":\"two\"}\r\n", both},
      {"cut last line",
       "{\"at\":1,\"line\":\"one\"}\n{\"at\":2.5,\"line\":\"two\"}\n{\"at\":3,\"li", both},
      {"foreign lines",
       "{\"at\":1,\"line\":\"one\"}\nhello\n[1]\n{\"at\":\"x\",\"line\":\"\"}\n"
       "{\"at\":2.5,\"line\":\"two\",\"more\":true}\n{\"at\":9}{\"at\":9}\n",
       both},
      {"not UTF-8", "{\"at\":1,\"line\":\"one\"}\n{\"at\":2,\"line\":\"\xC3\x28\"}\n", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path file = dir.write("runs/a.b.ndjson", c.contents);
    EXPECT_EQ(VeskFiles::steps(file), c.steps);
  }
  EXPECT_TRUE(VeskFiles::steps(dir.path() / "runs/missing.ndjson").empty());
  EXPECT_TRUE(VeskFiles::steps(dir.path() / "runs").empty());
}

TEST(VeskFilesIsPaused, AnyEntryNamedPausedCounts) {
  TempDir dir;
  VeskPaths paths{.home = dir.path()};
  EXPECT_FALSE(VeskFiles::isPaused(paths));
  EXPECT_FALSE(VeskFiles::isPaused(VeskPaths{.home = dir.path() / "missing"}));
  dir.write("paused", "");
  EXPECT_TRUE(VeskFiles::isPaused(paths));
  std::filesystem::remove(paths.paused());
  std::filesystem::create_directory(paths.paused());
  EXPECT_TRUE(VeskFiles::isPaused(paths));
  std::filesystem::remove(paths.paused());
  // The link's target doesn't exist, so the check must look at the entry itself and not follow it.
  std::filesystem::create_symlink(dir.path() / "nowhere", paths.paused());
  EXPECT_TRUE(VeskFiles::isPaused(paths));
}

TEST(VeskFilesIsAlive, TellsWhetherAProcessHasTheId) {
  EXPECT_TRUE(VeskFiles::isAlive(static_cast<std::int32_t>(::getpid())));
  EXPECT_TRUE(VeskFiles::isAlive(1));
  // To kill(2), zero and negative numbers stand for groups of processes, so they must be refused
  // as ids and not passed on.
  EXPECT_FALSE(VeskFiles::isAlive(0));
  EXPECT_FALSE(VeskFiles::isAlive(-1));
  EXPECT_FALSE(VeskFiles::isAlive(std::numeric_limits<std::int32_t>::min()));
  EXPECT_FALSE(VeskFiles::isAlive(std::numeric_limits<std::int32_t>::max()));
  pid_t child = ::fork();
  // _exit leaves at once, without running the exit handlers the child inherited from the test
  // program.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);  // reaped: the id belongs to no process now
  EXPECT_FALSE(VeskFiles::isAlive(static_cast<std::int32_t>(child)));
}

}  // namespace
}  // namespace vesk
