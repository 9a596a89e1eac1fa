/*
 * Turns scenario JSON into events that are ready to play, and holds the text of two built-in
 * scenarios. Scenario::parse decodes through the read overloads, sorts by time and then passes
 * each event to problemOf, which tracks the runs going at that point in a shared set. The player
 * in Listener.cpp dereferences an event's optional members without testing them, so it relies on
 * these checks. builtIn returns plain JSON text that still has to go through parse.
 */
#include "testing/veskctl/Scenario.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "VeskKit/internal/JsonRead.hpp"

namespace vesk::standin {
namespace {

// The two runs overlap from 4 to 7, so both are listed at once. The past run lasted 90000 - 89400
// = 600 seconds. The last event sets the pause flag and nothing clears it, so the flag is still
// set when the scenario ends.
constexpr std::string_view kQuick = R"({"events": [
  {"at": 0, "do": "record", "app": "github", "ref": "acme/web#38", "name": "Bump the lint rules",
   "outcome": "done", "startedAgo": 90000, "finishedAgo": 89400, "cwd": "~/code/web"},
  {"at": 0, "do": "start", "run": "login", "app": "github", "ref": "acme/web#42",
   "name": "Fix the login redirect", "tool": "claude", "cwd": "~/code/web",
   "url": "https://github.com/acme/web/issues/42"},
  {"at": 1, "do": "step", "run": "login", "line": "Reading the issue"},
  {"at": 2, "do": "step", "run": "login", "line": "Found the redirect in auth/callback.ts"},
  {"at": 3, "do": "wait", "run": "login", "what": "Approve the plan"},
  {"at": 4, "do": "start", "run": "limits", "app": "github", "ref": "acme/api#7",
   "name": "Add rate limits", "tool": "claude", "cwd": "~/code/api"},
  {"at": 5, "do": "goOn", "run": "login"},
  {"at": 6, "do": "step", "run": "login", "line": "Opened a pull request"},
  {"at": 7, "do": "finish", "run": "login", "outcome": "done"},
  {"at": 8, "do": "step", "run": "limits", "line": "Running the tests"},
  {"at": 9, "do": "finish", "run": "limits", "outcome": "failed"},
  {"at": 10, "do": "pause"}
]})";

// Every run is finished and the pause lifted by the last event at 95, so a replay begins with no
// run going. From 36 to 40 the github.com apps drop to "connecting" while "limits" is still going.
constexpr std::string_view kDemo = R"({"events": [
  {"at": 0, "do": "record", "app": "github", "ref": "acme/web#31", "name": "Tidy the footer links",
   "outcome": "done", "startedAgo": 93600, "finishedAgo": 92700, "cwd": "~/code/web"},
  {"at": 0, "do": "record", "app": "github", "ref": "acme/api#12", "name": "Retry webhook deliveries",
   "outcome": "failed", "startedAgo": 90000, "finishedAgo": 88200, "cwd": "~/code/api"},
  {"at": 0, "do": "record", "app": "linear", "ref": "ACME-3", "name": "Explain the billing cron",
   "tool": "codex", "outcome": "done", "startedAgo": 7200, "finishedAgo": 6600, "cwd": "~/code/api"},
  {"at": 1, "do": "start", "run": "login", "app": "github", "ref": "acme/web#42",
   "name": "Fix the login redirect", "tool": "claude", "cwd": "~/code/web",
   "url": "https://github.com/acme/web/issues/42"},
  {"at": 3, "do": "step", "run": "login", "line": "Reading the issue"},
  {"at": 6, "do": "step", "run": "login", "line": "Found the redirect in auth/callback.ts"},
  {"at": 9, "do": "wait", "run": "login", "what": "Approve the plan"},
  {"at": 12, "do": "start", "run": "limits", "app": "github", "ref": "acme/api#7",
   "name": "Add rate limits", "tool": "claude", "cwd": "~/code/api",
   "url": "https://github.com/acme/api/issues/7"},
  {"at": 15, "do": "step", "run": "limits", "line": "Reading the middleware"},
  {"at": 20, "do": "goOn", "run": "login"},
  {"at": 23, "do": "step", "run": "login", "line": "Changed auth/callback.ts"},
  {"at": 26, "do": "step", "run": "limits", "line": "Wrote a token bucket"},
  {"at": 30, "do": "step", "run": "login", "line": "Opened a pull request"},
  {"at": 33, "do": "finish", "run": "login", "outcome": "done"},
  {"at": 36, "do": "connection", "domain": "github.com", "connection": "connecting"},
  {"at": 40, "do": "connection", "domain": "github.com", "connection": "listening"},
  {"at": 42, "do": "wait", "run": "limits", "what": "Allow running npm test"},
  {"at": 50, "do": "goOn", "run": "limits"},
  {"at": 53, "do": "step", "run": "limits", "line": "Running the tests"},
  {"at": 58, "do": "step", "run": "limits", "line": "3 tests failed"},
  {"at": 61, "do": "finish", "run": "limits", "outcome": "failed"},
  {"at": 66, "do": "pause"},
  {"at": 74, "do": "unpause"},
  {"at": 76, "do": "start", "run": "docs", "app": "github", "ref": "acme/docs#5",
   "name": "Document the rate limits", "tool": "claude", "cwd": "~/work/docs"},
  {"at": 79, "do": "step", "run": "docs", "line": "Reading docs/api.md"},
  {"at": 83, "do": "wait", "run": "docs", "what": "Which limits should the page list?"},
  {"at": 88, "do": "goOn", "run": "docs"},
  {"at": 91, "do": "step", "run": "docs", "line": "Added a section on limits"},
  {"at": 95, "do": "finish", "run": "docs", "outcome": "done"}
]})";

// What is wrong with `event`, given the runs started before it; "" when nothing is.
std::string problemOf(const ScenarioEvent& event, std::set<std::string>& runs) {
  auto has = [](const std::optional<std::string>& field) { return field.has_value(); };
  // False also when the event has no `run` at all, so the actions below that need a going run
  // require no separate test for it.
  bool known = event.run && runs.contains(*event.run);
  const std::string& a = event.action;
  // Comes before the actions are told apart, so it holds for each of them. The player turns `at`
  // into a clock time, which needs a finite number.
  if (!std::isfinite(event.at) || event.at < 0) return "\"at\" must be a time of 0 or more";
  if (a == "start") {
    if (!has(event.run) || !has(event.app) || !has(event.ref))
      return "start needs run, app and ref";
    // The set holds only runs that are going, so a handle may be started again once its run has
    // finished.
    if (known) return "run " + *event.run + " is started twice";
    runs.insert(*event.run);
    return "";
  }
  if (a == "step" || a == "wait" || a == "goOn" || a == "finish") {
    if (!known) return a + " of a run that is not going";
    if (a == "step" && !has(event.line)) return "step needs a line";
    if (a == "finish") {
      // An absent outcome compares unequal to both words and is refused too. The player records
      // whatever isn't "done" as failed, so a misspelt outcome has to be caught here.
      if (event.outcome != "done" && event.outcome != "failed")
        return "finish needs outcome done or failed";
      // From here on the handle is unknown: a "step" for "login" after its finish at 7 in the
      // quick scenario would be refused. The player likewise drops the run on finish and looks
      // handles up with at(), which throws for an unknown one.
      runs.erase(*event.run);
    }
    return "";
  }
  if (a == "pause" || a == "unpause") return "";
  if (a == "connection") {
    // Only presence is checked; the connection's value is passed on as written.
    return has(event.domain) && has(event.connection) ? ""
                                                      : "connection needs domain and connection";
  }
  if (a == "record") {
    // A past run has no handle, so `runs` is neither consulted nor changed.
    bool complete = has(event.app) && has(event.ref) && has(event.name) && event.startedAgo &&
                    event.finishedAgo && (event.outcome == "done" || event.outcome == "failed");
    return complete ? "" : "record needs app, ref, name, outcome, startedAgo and finishedAgo";
  }
  // The player treats an action it doesn't know as done and carries on, so a typo would go
  // unnoticed if it were let through.
  return "unknown action \"" + a + "\"";
}

}  // namespace

// Readers found by argument-dependent lookup from json::decode.
bool read(const json::Value& value, ScenarioEvent& out) {
  // Only "at" and "do" are required at this stage, because which other members are needed depends
  // on the action. problemOf decides that later. A new member must be added here as well as to the
  // struct, or it is never filled.
  json::Members m(value);
  m.required("at", out.at).required("do", out.action);
  m.optional("run", out.run).optional("app", out.app).optional("ref", out.ref);
  m.optional("name", out.name).optional("tool", out.tool).optional("cwd", out.cwd);
  m.optional("url", out.url).optional("summons", out.summons).optional("line", out.line);
  m.optional("what", out.what).optional("outcome", out.outcome).optional("domain", out.domain);
  m.optional("connection", out.connection).optional("missing", out.missing);
  m.optional("startedAgo", out.startedAgo).optional("finishedAgo", out.finishedAgo);
  return m.ok();
}

bool read(const json::Value& value, Scenario& out) {
  // "events" must be present but may be empty, which gives a valid scenario of length 0.
  return json::Members(value).required("events", out.events).ok();
}

// Sets `why` only on failure and stops at the first problem found.
std::optional<Scenario> Scenario::parse(std::string_view json, std::string& why) {
  std::expected<Scenario, DecodeError> scenario = json::decode<Scenario>(json);
  if (!scenario) {
    why = scenario.error().describe();
    return std::nullopt;
  }
  // Must come before the checks, since whether a run is going depends on playing order, not on the
  // order in the text. The sort is stable so that events with equal times, such as a record and a
  // start both at 0, keep the order they were given in. length() also relies on the last event
  // being the latest.
  std::stable_sort(scenario->events.begin(), scenario->events.end(),
                   [](const ScenarioEvent& a, const ScenarioEvent& b) { return a.at < b.at; });
  std::set<std::string> runs;
  for (std::size_t i = 0; i < scenario->events.size(); ++i) {
    if (std::string problem = problemOf(scenario->events[i], runs); !problem.empty()) {
      // The index counts sorted events: if the text lists one at 5 and then one at 2, a problem in
      // the second is reported as [0].
      why = "events (in playing order) [" + std::to_string(i) + "]: " + problem;
      return std::nullopt;
    }
  }
  return *scenario;
}

// Names match exactly, including case. The view points at a constant, so it stays valid for the
// whole program.
std::optional<std::string_view> Scenario::builtIn(std::string_view name) {
  if (name == "quick") return kQuick;
  if (name == "demo") return kDemo;
  return std::nullopt;
}

}  // namespace vesk::standin
