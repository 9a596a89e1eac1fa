/*
 * Runs one refresh for each signal that comes in: the directory watch asks for a reread, the
 * listener's exit for a look at the listener alone, and the minute timer for one or the other,
 * depending on the watch. A refresh brings the records by day up to date, builds the snapshot and
 * then looks for events, which reach the handlers as notices. The instant taken early in a refresh
 * serves both the snapshot and the look. The first look notes the ended records without announcing
 * them, so that later ones can tell what is new.
 */
#include "apps/VeskApp/Session.hpp"

#include <chrono>
#include <variant>

#include "VeskKit/Enumeration.hpp"
#include "VeskKit/internal/Text.hpp"
#include "apps/VeskApp/FreedMemory.hpp"

namespace vesk::app {
namespace {

constexpr std::uint64_t kMinuteMs = 60'000;

// Whether `event` is about a run that ended before `begunAt` (ms since 1970).
bool endedBefore(const RunEvent& event, double begunAt) {
  // A record without a finish time does not count as old, so it is not held back here.
  auto before = [&](const RunRecord& record) {
    return record.finishedAt && *record.finishedAt < begunAt;
  };
  return std::visit(Overloaded{[&](const RunEvent::Done& e) { return before(e.record); },
                               [&](const RunEvent::Failed& e) { return before(e.record); },
                               [](const RunEvent::Waiting&) { return false; },
                               [](const RunEvent::GoesOn&) { return false; }},
                    event.kind);
}

}  // namespace

Session::Session(VeskPaths paths, Handlers handlers, uv_loop_t* loop)
    : paths_(std::move(paths)),
      handlers_(std::move(handlers)),
      files_(paths_),
      watch_(
          paths_.home, [this] { refresh(true); }, loop),
      listenerExit_(loop, [this] { refresh(false); }),
      minute_(loop, [this] {
        // Without a watch nothing tells of changes: try again, and read the files meanwhile.
        bool unwatched = static_cast<bool>(watch_.error());
        // The error is read before this new start, so the files are read even when the start
        // succeeds: changes made while nothing watched are then picked up.
        if (unwatched) watch_.start();
        refresh(unwatched);
      }) {}

void Session::start() {
  watch_.start();
  refresh(true);
  minute_.start(kMinuteMs, kMinuteMs);
}

void Session::stop() {
  watch_.stop();
  listenerExit_.watch(0);
  minute_.stop();
}

void Session::refresh(bool reread) {
  FreedMemory freed;
  if (reread ? files_.refresh() : files_.recheckListener()) ++generation_;
  const DataRead& read = files_.read();
  now_ = currentInstant();
  calendar_ = Calendar::current();
  // Each read's change is applied once, by the refresh that read it.
  if (reread) {
    days_.apply(files_.runsChange(), read.records, calendar_);
  } else {
    days_.follow(read.records, calendar_);
  }
  // The snapshot's earlier runs come from the days kept, not from every record.
  snapshot_ = VeskSnapshot::build(read.state, read.alive, {}, read.paused, now_, calendar_);
  snapshot_.earlier = days_.earlier(read.records, calendar_.startOfDay(now_));
  listenerExit_.watch(read.alive ? read.state->pid : 0);
  look(reread);
  if (handlers_.changed) handlers_.changed(reread);
  freed.giveBackIfMany();
}

bool Session::holds(std::string_view runId) const {
  const DataRead& read = files_.read();
  // Answering no here would make look forget the waits already handed on, and announce them again
  // once state.json reads.
  if (!read.state) return true;
  for (const RunState& run : read.state->runs)
    if (text::equal(run.id(), runId)) return true;
  return ids_.recordsOf(RecordIds::keyOf(runId)) > 0;
}

void Session::look(bool reread) {
  // Has to be read before the watch is stored back below, which leaves runWatch_ filled from then
  // on.
  bool first = !runWatch_;
  if (!begunAt_)
    begunAt_ = std::chrono::duration<double, std::milli>(now_.time_since_epoch()).count();
  const DataRead& read = files_.read();
  // The watch follows the waits; the records are followed by the ids kept, to which only the
  // records decoded anew can bring an end.
  auto [watch, events] = RunWatch::look(std::move(runWatch_), read.state, read.alive, {});
  runWatch_ = std::move(watch);
  if (reread) {
    // Applied at the first look too, where the result is dropped: the ids must know which runs had
    // already ended.
    std::vector<std::size_t> ended =
        ids_.apply(files_.runsChange(), read.records, files_.runsDecoded());
    if (!first) {
      for (std::size_t at : ended) {
        const RunRecord& record = read.records[at];
        events.push_back(*record.outcome == Outcome::failed ? RunEvent::failed(record)
                                                            : RunEvent::done(record));
      }
    }
  }
  for (const RunEvent& event : events) {
    if (const auto* goesOn = std::get_if<RunEvent::GoesOn>(&event.kind)) {
      if (handlers_.answered) handlers_.answered(goesOn->id);
      continue;
    }
    // With a session begun at 5000 ms, a run finished at 4999 is dropped and one finished at 5000
    // goes on.
    if (endedBefore(event, *begunAt_)) continue;
    if (std::optional<RunNotice> notice = RunNotice::forEvent(event)) handOn(*notice);
  }
  // Comes after ids_ took in this read, since holds asks it about the records.
  std::erase_if(waitsHandedOn_, [&](const auto& wait) { return !holds(wait.first); });
}

void Session::handOn(const RunNotice& notice) {
  if (notice.kind == RunNotice::Kind::waiting) {
    std::string run = text::nfc(notice.run);
    auto [at, added] = waitsHandedOn_.try_emplace(std::move(run), notice.id);
    // The same notice id again means the same wait; a different id for the run replaces the old
    // one and is handed on.
    if (!added && at->second == notice.id) return;
    at->second = notice.id;
  }
  if (handlers_.notice) handlers_.notice(notice);
}

}  // namespace vesk::app
