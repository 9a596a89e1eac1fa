/*
 * Turns a change in a run into the notice shown to the user, or into nothing when the run merely
 * goes on. forEvent picks a builder by the event's case; waitingNotice ties the notice id to the
 * start of the wait, while endedNotice ties it to the run alone.
 */
#include "VeskKit/RunNotice.hpp"

#include <array>
#include <string>
#include <utility>
#include <variant>

#include "VeskKit/Format.hpp"
#include "VeskKit/internal/Text.hpp"
#include "VeskKit/internal/TimeStampText.hpp"

namespace vesk {
namespace {

// "<ref>, in <App>"
std::string whereFrom(const std::string& ref, std::string_view app) {
  return ref + ", in " + Format::appName(app);
}

// The ref replaces the name only when the name is absent, not when it is empty. Name "Fix login"
// and ref "#12" give the title "Fix login is waiting on you"; a `what` of "Allow edit?" becomes
// the body's first line, above "#12, in " and the app's name.
RunNotice waitingNotice(const RunState& run) {
  std::string id = run.id();
  double since = run.waiting ? run.waiting->since : 0;
  std::string what = run.waiting && !run.waiting->what.empty() ? run.waiting->what + "\n" : "";
  return RunNotice{.kind = RunNotice::Kind::waiting,
                   .id = RunNotice::waitingPrefix(id) + timeStampText(since),
                   .run = id,
                   .title = run.name.value_or(run.ref) + " is waiting on you",
                   .body = what + whereFrom(run.ref, run.app)};
}

RunNotice endedNotice(const RunRecord& record, RunNotice::Kind kind, std::string title,
                      std::string body) {
  // `run` keeps this spelling; only the notice id is normalised.
  std::string id = record.id();
  return RunNotice{.kind = kind,
                   .id = "ended:" + text::nfc(id),
                   .run = id,
                   .title = std::move(title),
                   .body = std::move(body)};
}

}  // namespace

std::optional<RunNotice> RunNotice::forEvent(const RunEvent& event) {
  // The lambdas name their return type because std::visit needs the same one from each; a bare
  // nullopt would deduce another.
  return std::visit(
      Overloaded{
          [](const RunEvent::Waiting& e) -> std::optional<RunNotice> {
            return waitingNotice(e.run);
          },
          [](const RunEvent::GoesOn&) -> std::optional<RunNotice> { return std::nullopt; },
          [](const RunEvent::Failed& e) -> std::optional<RunNotice> {
            return endedNotice(e.record, Kind::failed, e.record.name + " couldn't finish",
                               whereFrom(e.record.ref, e.record.app));
          },
          [](const RunEvent::Done& e) -> std::optional<RunNotice> {
            return endedNotice(e.record, Kind::done, e.record.name + " is done",
                               "Done: " + whereFrom(e.record.ref, e.record.app));
          },
      },
      event.kind);
}

std::string RunNotice::waitingPrefix(std::string_view runId) {
  // The closing colon keeps run "a" from matching run "ab": "waiting:a:" does not begin
  // "waiting:ab:".
  return "waiting:" + text::nfc(runId) + ":";
}

std::string_view rawValue(RunNotice::Kind kind) {
  switch (kind) {
    case RunNotice::Kind::waiting:
      return "WAITING";
    case RunNotice::Kind::failed:
      return "FAILED";
    case RunNotice::Kind::done:
      return "DONE";
  }
  return "WAITING";
}

template <>
std::span<const RunNotice::Kind> allCases<RunNotice::Kind>() {
  // Static, because the returned span only points at the array.
  static constexpr std::array cases{RunNotice::Kind::waiting, RunNotice::Kind::failed,
                                    RunNotice::Kind::done};
  return cases;
}

}  // namespace vesk
