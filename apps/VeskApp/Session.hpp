#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "VeskKit/Calendar.hpp"
#include "VeskKit/Instant.hpp"
#include "VeskKit/RunNotice.hpp"
#include "VeskKit/RunWatch.hpp"
#include "VeskKit/VeskPaths.hpp"
#include "VeskKit/VeskSnapshot.hpp"
#include "apps/VeskApp/DataRead.hpp"
#include "apps/VeskApp/DataWatch.hpp"
#include "apps/VeskApp/ListenerExit.hpp"
#include "apps/VeskApp/Uv.hpp"

namespace vesk::app {

// What the menu-bar application does with the data directory, on one libuv loop: it reads the
// files on every change of the directory, builds the snapshot, looks for run events with the
// watch it kept, and hands on each notice once. Once a minute it builds the snapshot again
// from what it read last, so that durations move on without the files being read.
class Session {
 public:
  struct Handlers {
    // A notice not handed on before (by id). Notices of runs that ended before the session
    // began are old news and never handed on.
    std::function<void(const RunNotice&)> notice{};
    // Run `runId` no longer waits on the person.
    std::function<void(const std::string& runId)> answered{};
    // After each refresh, once its notices were handed on; `filesRead` is false for the
    // refreshes that only move the time on or look at the listener process again.
    std::function<void(bool filesRead)> changed{};
  };

  Session(VeskPaths paths, Handlers handlers, uv_loop_t* loop);

  // Reads and looks for the first time (which announces nothing), then follows the changes.
  void start();
  void stop();

  [[nodiscard]] const VeskPaths& paths() const { return paths_; }
  [[nodiscard]] const DataRead& read() const { return read_; }
  [[nodiscard]] const VeskSnapshot& snapshot() const { return snapshot_; }
  // The time and the calendar of the last refresh.
  [[nodiscard]] Instant now() const { return now_; }
  [[nodiscard]] const Calendar& calendar() const { return calendar_; }

 private:
  void refresh(bool reread);
  void look();

  VeskPaths paths_;
  Handlers handlers_;
  DataWatch watch_;
  ListenerExit listenerExit_;
  uv::Timer minute_;
  DataRead read_{};
  Instant now_{};
  Calendar calendar_ = Calendar::current();
  VeskSnapshot snapshot_{};
  std::optional<RunWatch> runWatch_{};
  std::optional<double> begunAt_{};                // ms since 1970, the time of the first look
  std::set<std::string, std::less<>> handedOn_{};  // notice ids
};

}  // namespace vesk::app
