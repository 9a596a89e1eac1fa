#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "VeskKit/AgentTool.hpp"
#include "VeskKit/Calendar.hpp"
#include "VeskKit/Instant.hpp"
#include "VeskKit/Locale.hpp"
#include "VeskKit/RunRecord.hpp"
#include "VeskKit/RunState.hpp"
#include "VeskKit/VeskPaths.hpp"
#include "VeskKit/Waiting.hpp"

namespace vesk {

// One row of the run history: what a run in progress and a recorded run have in common.
struct RunEntry {
  // Where the run stands.
  struct Status {
    // In progress and waiting on the user; `since` stays in ms since 1970-01-01 UTC.
    struct Waiting {
      vesk::Waiting waiting{};
      bool operator==(const Waiting&) const = default;
    };
    // In progress, not waiting.
    struct Running {
      bool operator==(const Running&) const = default;
    };
    // Recorded with the outcome done.
    struct Done {
      bool operator==(const Done&) const = default;
    };
    // Recorded with the outcome failed.
    struct Failed {
      bool operator==(const Failed&) const = default;
    };
    // Recorded without an outcome: the listener stopped before the run ended.
    struct Unfinished {
      bool operator==(const Unfinished&) const = default;
    };

    static Status waiting(vesk::Waiting on) { return {Waiting{std::move(on)}}; }
    static Status running() { return {Running{}}; }
    static Status done() { return {Done{}}; }
    static Status failed() { return {Failed{}}; }
    static Status unfinished() { return {Unfinished{}}; }

    std::variant<Waiting, Running, Done, Failed, Unfinished> kind{Unfinished{}};
    bool operator==(const Status&) const = default;
  };

  std::string id{};                      // the run's id; its identity in lists
  std::string name{};                    // a run's name, else its ref
  std::optional<std::string> summons{};  // always present for a recorded run
  std::string app{};
  std::string ref{};
  AgentTool tool = AgentTool::claude;
  std::string sessionId{};
  std::string cwd{};
  Instant startedAt{};
  std::optional<Instant> finishedAt{};  // recorded runs only, when the record has it
  Status status{};
  std::optional<std::string> url{};
  std::optional<bool> herdr{};

  // A run in progress: waiting when it carries a wait, else running; no finish time.
  [[nodiscard]] static RunEntry fromRun(const RunState& run);
  // A recorded run: done, failed, or unfinished when it has no outcome.
  [[nodiscard]] static RunEntry fromRecord(const RunRecord& record);

  // Whether the run is in progress (waiting or running).
  [[nodiscard]] bool isLive() const;
  // true while waiting; herdr as it is (possibly nothing) while running; false otherwise.
  [[nodiscard]] std::optional<bool> liveFlag() const;

  // `url` when it is an absolute URI (RFC 3986 syntax, checked in full: no blanks, no
  // characters outside ASCII, well-formed %-escapes, host and port) whose scheme is exactly
  // "https" or "http" (case-sensitive); nothing otherwise, also for a relative reference.
  [[nodiscard]] std::optional<std::string> link() const;

  // The run's progress file, runs/<app>.<summons>.ndjson under the data directory; nothing
  // without a summons.
  [[nodiscard]] std::optional<std::filesystem::path> stepsFile(const VeskPaths& paths) const;

  // The row's first line: "Waiting on you: <ref>", "On it: <ref>", "Done: <ref>",
  // "Couldn't finish <ref>" (no colon) or "Unfinished: <ref>".
  [[nodiscard]] std::string headline() const;

  // The row's second line, with clock times in the user's current locale and time zone:
  // "Waiting on you since 3:05 PM", "On it for 5 min", "Done at 3:05 PM, after 1 h 2 min",
  // "Couldn't finish, at 3:05 PM, after 5 min", "Vesk stopped listening before it finished".
  // Durations run to the finish time, else to `now`; an end before the start counts as 0,
  // and time stamps beyond any calendar (1e300 ms) give the clamped texts, never a failure.
  [[nodiscard]] std::string detail(Instant now) const;
  // The same with the clock times in `locale` and the zone of `calendar`.
  [[nodiscard]] std::string detail(Instant now, const Locale& locale,
                                   const Calendar& calendar) const;

  bool operator==(const RunEntry&) const = default;
};

}  // namespace vesk
