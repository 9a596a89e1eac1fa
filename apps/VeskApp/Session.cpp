#include "apps/VeskApp/Session.hpp"

#include <chrono>
#include <variant>

#include "VeskKit/Enumeration.hpp"

namespace vesk::app {
namespace {

constexpr std::uint64_t kMinuteMs = 60'000;

// Whether `event` is about a run that ended before `begunAt` (ms since 1970).
bool endedBefore(const RunEvent& event, double begunAt) {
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
      watch_(
          paths_.home, [this] { refresh(true); }, loop),
      listenerExit_(loop, [this] { refresh(false); }),
      minute_(loop, [this] { refresh(false); }) {}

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
  if (reread) {
    read_ = DataRead::of(paths_);
  } else {
    read_.recheckListener();
  }
  now_ = currentInstant();
  calendar_ = Calendar::current();
  snapshot_ =
      VeskSnapshot::build(read_.state, read_.alive, read_.records, read_.paused, now_, calendar_);
  listenerExit_.watch(read_.alive ? read_.state->pid : 0);
  look();
  if (handlers_.changed) handlers_.changed(reread);
}

void Session::look() {
  if (!begunAt_)
    begunAt_ = std::chrono::duration<double, std::milli>(now_.time_since_epoch()).count();
  auto [watch, events] =
      RunWatch::look(std::move(runWatch_), read_.state, read_.alive, read_.records);
  runWatch_ = std::move(watch);
  for (const RunEvent& event : events) {
    if (const auto* goesOn = std::get_if<RunEvent::GoesOn>(&event.kind)) {
      if (handlers_.answered) handlers_.answered(goesOn->id);
      continue;
    }
    if (endedBefore(event, *begunAt_)) continue;
    std::optional<RunNotice> notice = RunNotice::forEvent(event);
    if (!notice || !handedOn_.insert(notice->id).second) continue;
    if (handlers_.notice) handlers_.notice(*notice);
  }
}

}  // namespace vesk::app
