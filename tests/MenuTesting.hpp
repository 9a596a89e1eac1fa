#pragma once

// Helpers for the tests of vesk-menu: data directories written the way the control tool
// writes them, and bounded waits on a libuv loop.

#include <gtest/gtest.h>
#include <unistd.h>
#include <uv.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "VeskKit/ListenerState.hpp"
#include "VeskKit/RunRecord.hpp"
#include "VeskKit/RunState.hpp"

namespace vesk::testing {

// Replaces `file` whole, as the control tool does: a new file renamed over the old one, so
// that the directory sees an entry change.
inline void replaceFile(const std::filesystem::path& file, std::string_view contents) {
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  }
  std::filesystem::rename(temporary, file);
}

// A listener state whose listener is this process, so that it counts as running: the app
// github.com/claude connected and linear.app/codex missing its tool, and `runs`.
inline ListenerState liveState(std::vector<RunState> runs = {}) {
  return ListenerState{
      .pid = static_cast<std::int32_t>(::getpid()),
      .startedAt = 1000,
      .updatedAt = 1000,
      .apps = {{"github.com/claude",
                AppState{.agent = "claude", .connected = true, .unpaired = false, .missing = {}}},
               {"linear.app/codex",
                AppState{
                    .agent = "codex", .connected = false, .unpaired = false, .missing = "codex"}}},
      .runs = std::move(runs)};
}

// A run of github in progress, by claude, in /work/web, with the session "abc".
inline RunState runOf(std::string name, std::string ref, std::string summons, double startedAt) {
  return RunState{.app = "github",
                  .ref = std::move(ref),
                  .sessionId = "abc",
                  .cwd = "/work/web",
                  .startedAt = startedAt,
                  .tool = "claude",
                  .name = std::move(name),
                  .summons = std::move(summons),
                  .waiting = std::nullopt,
                  .url = std::nullopt,
                  .herdr = std::nullopt};
}

// A recorded run of github, by claude, in /work/web, that ended at `finishedAt`.
inline RunRecord recordOf(std::string name, std::string ref, std::string summons, double startedAt,
                          double finishedAt, Outcome outcome) {
  return RunRecord{.name = std::move(name),
                   .summons = std::move(summons),
                   .app = "github",
                   .ref = std::move(ref),
                   .tool = "claude",
                   .sessionId = "abc",
                   .cwd = "/work/web",
                   .startedAt = startedAt,
                   .finishedAt = finishedAt,
                   .outcome = outcome,
                   .url = std::nullopt,
                   .herdr = std::nullopt};
}

// The lines of `text`, without their line feeds.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
    lines.push_back(text.substr(begin, end - begin));
  }
  if (begin < text.size()) lines.push_back(text.substr(begin));
  return lines;
}

// Runs `loop` until `done` holds or `limit` has passed; returns `done()`.
inline bool runUntil(uv_loop_t* loop, const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  uv_timer_t timer;
  bool expired = false;
  uv_timer_init(loop, &timer);
  timer.data = &expired;
  // The limit counts from now, not from the loop's last turn. And the timer repeats: libuv runs
  // due timers before it polls, so a one-shot timer that fired there would leave the poll with
  // no timeout at all, and a loop with nothing else to wake it would wait for ever.
  uv_update_time(loop);
  auto ms = static_cast<std::uint64_t>(limit.count());
  uv_timer_start(
      &timer, [](uv_timer_t* handle) { *static_cast<bool*>(handle->data) = true; }, ms,
      std::max<std::uint64_t>(ms, 1));
  while (!done() && !expired) uv_run(loop, UV_RUN_ONCE);
  uv_close(reinterpret_cast<uv_handle_t*>(&timer), nullptr);
  uv_run(loop, UV_RUN_NOWAIT);
  return done();
}

// A libuv loop of the test's own, closed after the test once the handles closed in it are
// freed: a handle left open fails the test.
class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(uv_loop_init(&loop_), 0); }
  void TearDown() override {
    uv_run(&loop_, UV_RUN_NOWAIT);
    EXPECT_EQ(uv_loop_close(&loop_), 0);
  }

  // Gives what is due now a chance to be called, without waiting.
  void runPending() {
    for (int i = 0; i < 3; ++i) uv_run(&loop_, UV_RUN_NOWAIT);
  }

  uv_loop_t loop_{};
};

// Milliseconds since 1970 now, as the data files write times.
inline double nowMilliseconds() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace vesk::testing
