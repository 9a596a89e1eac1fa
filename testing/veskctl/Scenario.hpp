#pragma once

// A scenario the stand-in listener plays: timed events on runs, apps and the pause flag.
//
// As JSON: {"events": [{"at": <seconds>, "do": <action>, ...}, ...]}, played in order of
// "at" (equal times in the order given). Actions and their members:
//   start       run, app, ref; optional name, tool, cwd ("~" is the home directory), url, summons
//   step        run, line        a progress line for the run
//   wait        run; optional what   the run starts waiting on the user
//   goOn        run              the user answered
//   finish      run, outcome ("done" or "failed")
//   pause, unpause
//   connection  domain, connection; optional missing   an app's connection changes
//   record      app, ref, name, outcome, startedAgo, finishedAgo (seconds before the
//               listener started); optional tool, cwd, url   a run from the past, for history
// `run` is the scenario's own handle of a run; it must be started before other actions use
// it and is gone once finished.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::standin {

struct ScenarioEvent {
  double at = 0;
  std::string action{};
  std::optional<std::string> run{};
  std::optional<std::string> app{};
  std::optional<std::string> ref{};
  std::optional<std::string> name{};
  std::optional<std::string> tool{};
  std::optional<std::string> cwd{};
  std::optional<std::string> url{};
  std::optional<std::string> summons{};
  std::optional<std::string> line{};
  std::optional<std::string> what{};
  std::optional<std::string> outcome{};
  std::optional<std::string> domain{};
  std::optional<std::string> connection{};
  std::optional<std::string> missing{};
  std::optional<double> startedAgo{};
  std::optional<double> finishedAgo{};
};

struct Scenario {
  std::vector<ScenarioEvent> events{};  // in playing order

  // The scenario in `json`, checked as a whole; on failure the reason.
  [[nodiscard]] static std::optional<Scenario> parse(std::string_view json, std::string& why);
  // "demo" (about a minute and a half: two apps, runs that wait on you, go on, finish done
  // and failed, a pause) or "quick" (ten seconds of the same for tests), or nothing.
  [[nodiscard]] static std::optional<std::string_view> builtIn(std::string_view name);

  // Scenario time of the last event (0 when there is none).
  [[nodiscard]] double length() const { return events.empty() ? 0 : events.back().at; }
};

}  // namespace vesk::standin
