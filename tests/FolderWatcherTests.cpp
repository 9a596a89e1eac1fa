/*
 * Drives FolderWatcher with real file changes in a temporary folder and counts how often it calls
 * back. Changes only reach the callback while the loop runs, so a test can change a file and then
 * call `watch`, `stop` or the destructor before the watcher has heard of it. Tests turn the loop
 * with `runUntil`, which waits for a condition up to a limit, or with `runPending`, after which
 * they check that nothing more came. The count `calls_` runs on through new `watch` calls, so a
 * test that needs a fresh count sets it to zero itself.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <uv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "VeskKit/FolderWatcher.hpp"
#include "VeskKit/internal/FolderEvents.hpp"
#include "tests/MenuTesting.hpp"
#include "tests/ProcessTesting.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using Writes = FolderWatcher::InPlaceWrites;
using Clock = std::chrono::steady_clock;

// These tests run against both platform backends. Where no close after writing is seen (the
// portable one), `whenClosed` reports a file once it has rested this long.
const std::optional<std::chrono::milliseconds> kSettleTime = platform::FolderEvents::settleTime();

constexpr Writes kAllWrites[] = {Writes::ignored, Writes::whenClosed, Writes::asTheyCome};

// The name labels failures and also begins file names in a test that goes through the modes in one
// folder, so each mode needs a name of its own.
std::string nameOf(Writes writes) {
  switch (writes) {
    case Writes::ignored:
      return "ignored";
    case Writes::whenClosed:
      return "whenClosed";
    case Writes::asTheyCome:
      return "asTheyCome";
  }
  // Reached only by a value outside the enumerators; with no `default` above, compilers can warn
  // when a new mode is not handled.
  return "?";
}

class FolderWatcherTest : public testing::LoopTest {
 protected:
  // The callback captures the fixture, so the watcher must not outlive the test body; the tests
  // keep it in a local variable.
  std::unique_ptr<FolderWatcher> makeWatcher() {
    return std::make_unique<FolderWatcher>(
        [this] {
          ++calls_;
          lastCallAt_ = Clock::now();
          callbackThread_ = std::this_thread::get_id();
        },
        &loop_);
  }

  // Runs the loop until `done` holds or `limit` has passed; returns `done()`.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    // The qualification is needed: inside the class the plain name finds this member, which hides
    // the free function.
    return testing::runUntil(&loop_, done, limit);
  }

  // Waits for `expected` calls, then checks that no more came.
  void expectCalls(int expected) {
    // The result can be ignored, because a timeout shows up in the comparison below. With
    // `expected` 0 the condition holds at once, and only `runPending` gives an unwanted call the
    // chance to appear. `expected` is the total since `calls_` was last zeroed, not the number of
    // new calls.
    runUntil([&] { return calls_ >= expected; });
    runPending();
    EXPECT_EQ(calls_, expected);
  }

  int calls_ = 0;
  Clock::time_point lastCallAt_{};
  // A default id equals no running thread's id, so comparing it fails until the callback has run.
  std::thread::id callbackThread_;
  TempDir directory_;
};

TEST_F(FolderWatcherTest, EntryChangesCallBackOnTheLoopThread) {
  // Both files exist before the watch starts, so that deleting and renaming them are the only
  // events they cause.
  directory_.write("existing", "x");
  directory_.write("doomed", "x");
  struct Case {
    std::string name;
    std::function<void()> change;
  };
  const std::filesystem::path& folder = directory_.path();
  const Case cases[] = {
      {"create", [&] { directory_.write("new", "x"); }},
      {"delete", [&] { std::filesystem::remove(folder / "doomed"); }},
      {"rename", [&] { std::filesystem::rename(folder / "existing", folder / "renamed"); }},
      {"make a folder", [&] { std::filesystem::create_directory(folder / "sub"); }},
  };
  auto watcher = makeWatcher();
  watcher->watch(folder);
  ASSERT_TRUE(watcher->isWatching());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls_ = 0;
    c.change();
    // Asks for at least one call, not exactly one.
    EXPECT_TRUE(runUntil([&] { return calls_ > 0; }));
    EXPECT_EQ(callbackThread_, std::this_thread::get_id());
  }
  watcher->stop();
}

TEST_F(FolderWatcherTest, ChangesThatArriveTogetherGiveOneCall) {
  auto watcher = makeWatcher();
  for (Writes writes : kAllWrites) {
    SCOPED_TRACE(nameOf(writes));
    // Calling `watch` again switches the mode of the same watcher. The file names carry the mode,
    // so each round makes 50 new entries and even `ignored` has something to report.
    watcher->watch(directory_.path(), writes);
    calls_ = 0;
    // Each file is created, written and closed: entry and in-place events in one batch.
    for (int i = 0; i < 50; ++i) directory_.write(nameOf(writes) + std::to_string(i), "x");
    runPending();
    EXPECT_EQ(calls_, 1);
  }
}

TEST_F(FolderWatcherTest, WritingInsideAFileIsNotAnEntryChange) {
  std::filesystem::path file = directory_.write("state.json", "{}");
  auto watcher = makeWatcher();
  watcher->watch(directory_.path());
  directory_.write("state.json", "{\"more\": true}");
  runPending();
  EXPECT_EQ(calls_, 0);
}

TEST_F(FolderWatcherTest, FilesWrittenInPlaceAreReportedAsAsked) {
  struct Case {
    Writes writes;
    int openFlags;
    int callsOnceWritten;  // while the writer still has the file open (for a settle time)
    int callsOnceClosed;
  };
  // A backend with a settle time reports a resting file although its writer still has it open; the
  // other one waits for the close.
  const int whileOpen = kSettleTime ? 1 : 0;
  const Case cases[] = {
      {Writes::ignored, O_APPEND, 0, 0},
      {Writes::ignored, O_TRUNC, 0, 0},
      {Writes::whenClosed, O_APPEND, whileOpen, 1},
      {Writes::whenClosed, O_TRUNC, whileOpen, 1},
      {Writes::asTheyCome, O_APPEND, 1, 1},
      {Writes::asTheyCome, O_TRUNC, 1, 1},
  };
  std::filesystem::path file = directory_.write("progress.ndjson", "{\"step\":1}\n");
  auto watcher = makeWatcher();
  for (const Case& c : cases) {
    SCOPED_TRACE(nameOf(c.writes) + (c.openFlags == O_APPEND ? ", appended" : ", rewritten"));
    watcher->watch(directory_.path(), c.writes);
    calls_ = 0;
    // O_TRUNC already changes the file when it is opened, O_APPEND only with the first write; both
    // must lead to the same counts.
    int descriptor = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | c.openFlags);
    ASSERT_GE(descriptor, 0);
    // The loop doesn't run between the two writes, so `asTheyCome` gives one call for both.
    for (std::string_view line : {"{\"step\":2}\n", "{\"step\":3}\n"}) {
      ASSERT_EQ(::write(descriptor, line.data(), line.size()), std::ssize(line));
    }
    expectCalls(c.callsOnceWritten);
    ::close(descriptor);
    // The count goes on from the check before: for `asTheyCome` it stays 1, so the close adds
    // nothing, while `whenClosed` without a settle time goes from 0 to 1 here.
    expectCalls(c.callsOnceClosed);
  }
}

// A file written a little at a time is reported once, whole: on Linux when its writer closes
// it; elsewhere once no write came for the settle time, measured from its last write, and its
// close adds nothing. The loop runs between the writes, as it would in an application.
TEST_F(FolderWatcherTest, AFileBeingWrittenIsReportedOnceItIsWhole) {
  std::filesystem::path file = directory_.write("state.json", "{}");
  auto watcher = makeWatcher();
  watcher->watch(directory_.path(), Writes::whenClosed);
  int descriptor = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  // Without a settle time the 50 ms only set how long the test writes: 4 * 50 = 200 ms.
  const std::chrono::milliseconds settle = kSettleTime.value_or(50ms);
  Clock::time_point start = Clock::now();
  Clock::time_point lastWrite = start;
  Clock::duration longestPause{};
  // Writing lasts four settle times, so a backend that counted from the first write instead of the
  // last would report in the middle and fail the check for zero calls.
  while (Clock::now() - start < 4 * settle) {
    Clock::time_point now = Clock::now();
    longestPause = std::max(longestPause, now - lastWrite);
    lastWrite = now;
    ASSERT_EQ(::write(descriptor, "x", 1), 1);
    // The condition never holds, so this simply runs the loop for 2 ms between writes.
    runUntil([] { return false; }, 2ms);
    // A machine too busy to write for a settle time may see the file reported early.
    if (longestPause < settle) {
      EXPECT_EQ(calls_, 0);
    }
  }
  if (kSettleTime) {
    // The file is still open here: the report must come from the rest alone, and the close after
    // it must not add a second.
    ASSERT_TRUE(runUntil([&] { return calls_ > 0; }));
    EXPECT_GE(lastCallAt_ - lastWrite, *kSettleTime);
    ::close(descriptor);
    runPending();
  } else {
    runPending();
    EXPECT_EQ(calls_, 0);
    ::close(descriptor);
    EXPECT_TRUE(runUntil([&] { return calls_ > 0; }));
    runPending();
  }
  // After a pause as long as the settle time, an early report is legitimate and the total may be
  // more than one, so the count is checked only without such a pause.
  if (longestPause < settle) {
    EXPECT_EQ(calls_, 1);
  }
}

// The owner reads the files on each call: its own reads must not call it again.
TEST_F(FolderWatcherTest, ReadingAFileIsNeverReported) {
  std::filesystem::path file = directory_.write("state.json", "{}");
  auto watcher = makeWatcher();
  for (Writes writes : kAllWrites) {
    SCOPED_TRACE(nameOf(writes));
    watcher->watch(directory_.path(), writes);
    std::string text;
    // The temporary stream opens, reads and closes the file within this statement, so all three
    // have happened before the loop runs.
    std::ifstream(file) >> text;
    EXPECT_EQ(text, "{}");
    runPending();
    EXPECT_EQ(calls_, 0);
  }
}

TEST_F(FolderWatcherTest, AWatchThatCannotBeSetUpLeavesItIdleAndSaysWhy) {
  directory_.write("file", "x");
  struct Case {
    std::string name;
    std::filesystem::path directory;
    std::errc error;
  };
  // The 300 characters exceed the 255 bytes that common file systems allow for one name.
  const Case cases[] = {
      {"missing", directory_.path() / "missing", std::errc::no_such_file_or_directory},
      {"beneath a file", directory_.path() / "file" / "sub", std::errc::not_a_directory},
      {"name too long", directory_.path() / std::string(300, 'x'), std::errc::filename_too_long},
  };
  auto watcher = makeWatcher();
  EXPECT_FALSE(watcher->error());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A working watch comes first in each round to show that a failed `watch` also ends the one
    // before it: the file written to this folder afterwards must bring no call.
    watcher->watch(directory_.path());
    ASSERT_TRUE(watcher->isWatching());
    watcher->watch(c.directory);
    EXPECT_FALSE(watcher->isWatching());
    EXPECT_EQ(watcher->error(), c.error) << watcher->error().message();
    directory_.write("new " + c.name, "x");
    runPending();
    EXPECT_EQ(calls_, 0);
  }
  // `stop` keeps the error of the last failed call, here the third case; a `watch` that succeeds
  // clears it.
  watcher->stop();
  EXPECT_EQ(watcher->error(), std::errc::filename_too_long);
  watcher->watch(directory_.path());
  EXPECT_TRUE(watcher->isWatching());
  EXPECT_FALSE(watcher->error());
}

TEST_F(FolderWatcherTest, AWatcherWhoseOnlyWatchFailedClosesOnItsLoop) {
  auto watcher = makeWatcher();
  watcher->watch(directory_.path() / "missing");
  EXPECT_EQ(watcher->error(), std::errc::no_such_file_or_directory);
  // libuv completes a close in a later turn of the loop, so the loop has to run after the watcher
  // is gone.
  watcher.reset();
  runPending();  // the close callback checks its thread too
}

// The per-user limit of inotify instances is 128 for all of the user's programs together.
TEST_F(FolderWatcherTest, ThreeHundredWatchCallsInOnePassUseOneDescriptor) {
  const std::filesystem::path folders[] = {directory_.path() / "a", directory_.path() / "b"};
  for (const std::filesystem::path& folder : folders) std::filesystem::create_directory(folder);
  auto watcher = makeWatcher();
  long before = testing::openDescriptorCount();
  for (int i = 0; i < 300; ++i) {
    // Folder and mode change from call to call without a loop turn between, so anything that waits
    // for the loop to be closed would pile up. The last call, i = 299, watches `folders[1]` (299 %
    // 2 = 1) with `asTheyCome` (299 % 3 = 2), which is why the file below goes into `folders[1]`.
    watcher->watch(folders[i % 2], kAllWrites[i % 3]);
    ASSERT_TRUE(watcher->isWatching()) << "call " << i << ": " << watcher->error().message();
  }
  EXPECT_EQ(testing::openDescriptorCount(), before + 1);
  std::ofstream(folders[1] / "new") << "x";
  EXPECT_TRUE(runUntil([&] { return calls_ > 0; }));
  watcher->stop();
  runPending();
  // `stop` ends the watch but keeps the descriptor.
  EXPECT_EQ(testing::openDescriptorCount(), before + 1);
}

// What changed before a `watch` call is for the owner to read, not to be told about.
TEST_F(FolderWatcherTest, LateEventsOfAnEarlierWatchAreDropped) {
  const std::filesystem::path& folder = directory_.path();
  std::filesystem::create_directory(folder / "other");
  struct Case {
    std::string name;
    std::filesystem::path next;
  };
  const Case cases[] = {{"another folder", folder / "other"}, {"the same folder", folder}};
  auto watcher = makeWatcher();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `asTheyCome` takes in-place writes as well as entry changes, so the late file has the most
    // events to leave behind.
    watcher->watch(folder, Writes::asTheyCome);
    calls_ = 0;
    directory_.write("late, before " + c.name, "x");
    watcher->watch(c.next);
    runPending();
    EXPECT_EQ(calls_, 0);
    // Shows that the new watch is live and that the silence above was not a dead watcher.
    std::ofstream(c.next / ("on time, " + c.name)) << "x";
    EXPECT_TRUE(runUntil([&] { return calls_ > 0; }));
  }
}

TEST_F(FolderWatcherTest, TheHandlersCheckThatTheyRunOnTheLoopThread) {
  // The statement starts a thread; this style runs the test binary anew for it instead of going on
  // in a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto watcher = makeWatcher();
  watcher->watch(directory_.path());
  // Leaves an event pending, so that the loop run on the other thread has a handler to call.
  directory_.write("new", "x");
  // Debug builds stop at the check; others call back on the wrong thread.
  EXPECT_DEBUG_DEATH(std::thread([&] { uv_run(&loop_, UV_RUN_NOWAIT); }).join(), "loopThread");
  watcher.reset();
}

TEST_F(FolderWatcherTest, WatchingTwiceKeepsOneWatchAndClosesTheFirst) {
  auto watcher = makeWatcher();
  long before = testing::openDescriptorCount();
  watcher->watch(directory_.path());
  watcher->watch(directory_.path());
  // Lets closes that wait for the loop finish before descriptors are counted.
  runPending();
  EXPECT_EQ(testing::openDescriptorCount(), before + 1);
  directory_.write("new", "x");
  runPending();
  EXPECT_EQ(calls_, 1);
  watcher->stop();
}

TEST_F(FolderWatcherTest, NothingIsCalledAfterStopOrDestruction) {
  auto watcher = makeWatcher();
  watcher->watch(directory_.path());
  // This event is already pending when `stop` is called and must still be dropped; the second half
  // does the same with the destructor.
  directory_.write("before", "x");
  watcher->stop();
  EXPECT_FALSE(watcher->isWatching());
  directory_.write("after", "x");
  runPending();
  EXPECT_EQ(calls_, 0);

  watcher->watch(directory_.path());
  directory_.write("before destruction", "x");
  watcher.reset();
  directory_.write("after destruction", "x");
  runPending();
  EXPECT_EQ(calls_, 0);
}

TEST_F(FolderWatcherTest, TheCallbackMayStopOrDestroyItsWatcher) {
  // Declared before it is filled, so that the callback can capture the pointer and reset it. The
  // first call stops the watcher, a new `watch` revives it, and the second call destroys it while
  // its own callback is still running.
  std::unique_ptr<FolderWatcher> watcher;
  int calls = 0;
  watcher = std::make_unique<FolderWatcher>(
      [&] {
        ++calls;
        if (calls == 1) {
          watcher->stop();
        } else {
          watcher.reset();
        }
      },
      &loop_);
  watcher->watch(directory_.path());
  directory_.write("one", "x");
  runPending();
  watcher->watch(directory_.path());
  directory_.write("two", "x");
  runPending();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(watcher, nullptr);
}

TEST_F(FolderWatcherTest, DeletingTheWatchedDirectoryLeavesItWatching) {
  std::filesystem::path folder = directory_.path() / "data";
  std::filesystem::create_directory(folder);
  auto watcher = makeWatcher();
  watcher->watch(folder);
  std::filesystem::remove(folder);
  EXPECT_TRUE(runUntil([&] { return calls_ > 0; }));
  EXPECT_TRUE(watcher->isWatching());

  // The watch does not follow the path to a new directory there.
  std::filesystem::create_directory(folder);
  calls_ = 0;
  std::ofstream(folder / "new") << "x";
  runPending();
  EXPECT_EQ(calls_, 0);
  watcher->watch(folder);
  std::ofstream(folder / "newer") << "x";
  EXPECT_TRUE(runUntil([&] { return calls_ > 0; }));
  watcher->stop();
}

TEST_F(FolderWatcherTest, AThousandWatchAndStopCyclesLeaveNoDescriptorBehind) {
  auto watcher = makeWatcher();
  // One cycle before counting: the descriptor the first `watch` opens outlives `stop` and belongs
  // to the baseline.
  watcher->watch(directory_.path());
  watcher->stop();
  runPending();
  long before = testing::openDescriptorCount();
  for (int i = 0; i < 1000; ++i) {
    watcher->watch(directory_.path());
    watcher->stop();
    // Running the loop only after each tenth cycle (i = 9, 19, ...) lets several cycles pile up
    // between turns.
    if (i % 10 == 9) runPending();
  }
  runPending();
  EXPECT_EQ(testing::openDescriptorCount(), before);
}

TEST(FolderWatcherDefaultLoop, RunsOnTheDefaultLoop) {
  TempDir directory;
  int calls = 0;
  {
    FolderWatcher watcher([&] { ++calls; });
    watcher.watch(directory.path());
    directory.write("new", "x");
    uv_run(uv_default_loop(), UV_RUN_NOWAIT);
  }
  // The watcher is gone, and this turn lets its close finish; the count of 1 also shows that no
  // call follows destruction.
  uv_run(uv_default_loop(), UV_RUN_NOWAIT);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace vesk
