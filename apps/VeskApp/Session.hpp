#pragma once

#include <functional>
#include <optional>
#include <map>
#include <string_view>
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
#include "apps/VeskApp/RecordDays.hpp"
#include "apps/VeskApp/RecordIds.hpp"
#include "apps/VeskApp/Uv.hpp"

namespace vesk::app {

// What the menu-bar application does with the data directory, on one libuv loop: on every
// change of the directory it reads again the files whose entries changed, applies what changed
// in runs.json to what it keeps per record (the run ids, the records by day), builds the
// snapshot, looks for run events with the watch it kept, and hands on each notice once. Once a
// minute it builds the snapshot again from what it read last, so that durations move on without
// the files being read. What it keeps per run lasts while the data holds the run.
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
  [[nodiscard]] const DataRead& read() const { return files_.read(); }
  // Changes whenever what was read changes (a file, the pause flag, the listener's liveness):
  // what is built from the read alone can be kept while it stays.
  [[nodiscard]] std::uint64_t generation() const { return generation_; }
  // Why the data directory is not watched; empty while it is. Until it is, the files are read
  // again once a minute.
  [[nodiscard]] std::error_code watchError() const { return watch_.error(); }
  // How many times the records read from runs.json changed.
  [[nodiscard]] std::uint64_t runsChanges() const { return files_.runsChanges(); }
  [[nodiscard]] const VeskSnapshot& snapshot() const { return snapshot_; }
  // The records of runs.json by day, and their ids, as of the last refresh.
  [[nodiscard]] const RecordDays& days() const { return days_; }
  [[nodiscard]] const RecordIds& ids() const { return ids_; }
  // Whether the data still holds run `runId`: a run of state.json or a record of runs.json;
  // while state.json cannot be read, every run counts as held.
  [[nodiscard]] bool holds(std::string_view runId) const;
  // The time and the calendar of the last refresh.
  [[nodiscard]] Instant now() const { return now_; }
  [[nodiscard]] const Calendar& calendar() const { return calendar_; }

 private:
  void refresh(bool reread);
  void look(bool reread);
  // Hands on `notice` unless it was handed on before.
  void handOn(const RunNotice& notice);

  VeskPaths paths_;
  Handlers handlers_;
  DataFiles files_;
  DataWatch watch_;
  ListenerExit listenerExit_;
  uv::Timer minute_;
  std::uint64_t generation_ = 0;
  Instant now_{};
  Calendar calendar_ = Calendar::current();
  VeskSnapshot snapshot_{};
  RecordIds ids_{};
  RecordDays days_{};
  // Only the waits: records end once through `ids_`, whose ended ids stay while the records do.
  std::optional<RunWatch> runWatch_{};
  std::optional<double> begunAt_{};  // ms since 1970, the time of the first look
  // Run id (NFC) → the id of its last waiting notice handed on, kept while the data holds the
  // run: a run that looks answered for one read and then waits again with the same since is
  // not announced twice.
  std::map<std::string, std::string, std::less<>> waitsHandedOn_{};
};

}  // namespace vesk::app
