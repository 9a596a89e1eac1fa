// Prints what VeskKit reads from a data directory: $VESK_HOME when it is set, else the sample
// directory shipped beside this program's sources.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "VeskKit/Format.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "VeskKit/VeskPaths.hpp"

namespace {

using namespace vesk;

// Prints three blocks in turn: the listener's state, the recorded runs, and the progress steps of
// the first recorded run. main settles on one VeskPaths and hands it to each printer. Each printer
// reads its files afresh through VeskFiles and keeps nothing for the next, so the blocks can show
// different moments if the directory changes in between.
void printListener(const VeskPaths& paths) {
  std::optional<ListenerState> state = VeskFiles::state(paths);
  if (!state) {
    std::printf("Listener: no readable state.json\n");
    return;
  }
  // A readable state does not prove that the listener still runs, so its pid is checked
  // separately.
  std::printf("Listener: pid %d, %s%s\n", state->pid,
              VeskFiles::isAlive(state->pid) ? "running" : "not running",
              VeskFiles::isPaused(paths) ? ", paused" : "");
  std::printf("Apps:\n");
  for (const auto& [key, app] : state->apps) {
    std::printf("  %-24s agent %s, %s%s\n", key.c_str(), app.agent.c_str(),
                app.connected ? "connected" : "not connected",
                app.missing ? (", missing " + *app.missing).c_str() : "");
  }
  std::printf("Runs in progress:\n");
  for (const RunState& run : state->runs) {
    // A run without a name is shown by its ref. The temporary strings live until printf returns,
    // which keeps their c_str() pointers valid.
    std::printf("  %s  %s (%s)\n", run.id().c_str(), run.name.value_or(run.ref).c_str(),
                run.waiting ? ("waiting on you: " + run.waiting->what).c_str() : "running");
  }
}

void printRecords(const VeskPaths& paths, Instant now) {
  std::printf("Recorded runs:\n");
  for (const RunRecord& record : VeskFiles::runs(paths)) {
    std::string finished = record.finishedAt
                               ? "finished " + Format::ago(Format::date(*record.finishedAt), now)
                               : "no recorded end";
    std::printf("  %s  %s, %s, %s\n    %s\n", record.id().c_str(),
                std::string(displayName(record.agentTool())).c_str(), finished.c_str(),
                record.outcome ? std::string(rawValue(*record.outcome)).c_str() : "unfinished",
                Format::resumeCommand(record.agentTool(), record.sessionId, record.cwd).c_str());
  }
}

void printSteps(const VeskPaths& paths, const Locale& locale) {
  std::vector<RunRecord> records = VeskFiles::runs(paths);
  // front() needs at least one record; without any, not even the heading is printed.
  if (records.empty()) return;
  const RunRecord& first = records.front();
  std::printf("Progress of %s (%s):\n", first.id().c_str(), first.name.c_str());
  for (const Step& step : VeskFiles::steps(paths.steps(first.app, first.summons))) {
    std::printf("  %8s  %s\n", Format::clock(Format::date(step.at), locale).c_str(),
                step.line.c_str());
  }
}

}  // namespace

int main() {
  VeskPaths paths = VeskPaths::current();
  // A VESK_HOME that is set but empty counts as unset. The null test must come first, as the
  // second test dereferences the pointer.
  bool sample = std::getenv("VESK_HOME") == nullptr || *std::getenv("VESK_HOME") == '\0';
  if (sample) paths = VeskPaths{.home = VESK_SAMPLE_HOME};
  std::printf("Data directory: %s%s\n\n", paths.home.c_str(), sample ? " (the sample)" : "");
  Locale locale = Locale::current();
  printListener(paths);
  std::printf("\n");
  // The time is taken once, so that every "finished" text counts back from the same instant.
  printRecords(paths, currentInstant());
  std::printf("\n");
  printSteps(paths, locale);
}
