#include <gtest/gtest.h>
#include <uv.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "VeskKit/FolderWatcher.hpp"
#include "tests/ProcessTesting.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

class FolderWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(uv_loop_init(&loop_), 0); }
  void TearDown() override {
    // Lets the close callbacks of stopped watches run, then checks that none is left.
    uv_run(&loop_, UV_RUN_NOWAIT);
    EXPECT_EQ(uv_loop_close(&loop_), 0);
  }

  std::unique_ptr<FolderWatcher> makeWatcher() {
    return std::make_unique<FolderWatcher>(
        [this] {
          ++calls_;
          callbackThread_ = std::this_thread::get_id();
        },
        &loop_);
  }

  // Runs the loop until `done` holds or `limit` has passed; returns `done()`.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    uv_timer_t timer;
    bool expired = false;
    uv_timer_init(&loop_, &timer);
    timer.data = &expired;
    uv_timer_start(
        &timer, [](uv_timer_t* handle) { *static_cast<bool*>(handle->data) = true; },
        static_cast<std::uint64_t>(limit.count()), 0);
    while (!done() && !expired) uv_run(&loop_, UV_RUN_ONCE);
    uv_close(reinterpret_cast<uv_handle_t*>(&timer), nullptr);
    uv_run(&loop_, UV_RUN_NOWAIT);
    return done();
  }

  // Gives pending events a chance without waiting: inotify queues them before the change
  // returns, so a live watch would be readable at once.
  void runPending() {
    for (int i = 0; i < 3; ++i) uv_run(&loop_, UV_RUN_NOWAIT);
  }

  uv_loop_t loop_{};
  int calls_ = 0;
  std::thread::id callbackThread_;
  TempDir directory_;
};

TEST_F(FolderWatcherTest, EntryChangesCallBackOnTheLoopThread) {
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
    EXPECT_TRUE(runUntil([&] { return calls_ > 0; }));
    EXPECT_EQ(callbackThread_, std::this_thread::get_id());
  }
  watcher->stop();
}

TEST_F(FolderWatcherTest, ChangesThatArriveTogetherGiveOneCall) {
  auto watcher = makeWatcher();
  watcher->watch(directory_.path());
  for (int i = 0; i < 50; ++i) directory_.write("file" + std::to_string(i), "x");
  runPending();
  EXPECT_EQ(calls_, 1);
}

TEST_F(FolderWatcherTest, WritingInsideAFileIsNotAnEntryChange) {
  std::filesystem::path file = directory_.write("state.json", "{}");
  auto watcher = makeWatcher();
  watcher->watch(directory_.path());
  directory_.write("state.json", "{\"more\": true}");
  runPending();
  EXPECT_EQ(calls_, 0);
}

TEST_F(FolderWatcherTest, MissingDirectoryLeavesItIdle) {
  auto watcher = makeWatcher();
  watcher->watch(directory_.path());
  watcher->watch(directory_.path() / "missing");
  EXPECT_FALSE(watcher->isWatching());
  directory_.write("new", "x");
  runPending();
  EXPECT_EQ(calls_, 0);
}

TEST_F(FolderWatcherTest, WatchingTwiceKeepsOneWatchAndClosesTheFirst) {
  auto watcher = makeWatcher();
  long before = testing::openDescriptorCount();
  watcher->watch(directory_.path());
  watcher->watch(directory_.path());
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
  watcher->watch(directory_.path());
  watcher->stop();
  runPending();
  long before = testing::openDescriptorCount();
  for (int i = 0; i < 1000; ++i) {
    watcher->watch(directory_.path());
    watcher->stop();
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
  uv_run(uv_default_loop(), UV_RUN_NOWAIT);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace vesk
