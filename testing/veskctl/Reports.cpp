/*
 * Builds the JSON reports from settings and a snapshot of the listener. ListenerFacts::of is the
 * one function here that reads the data directory; a caller runs it first and passes the result to
 * statusReport or doctorReport, while setupReport works from the settings alone. Each report fills
 * its own json::Writer, where every begin needs its matching end before take() hands over the
 * text.
 */
#include "testing/veskctl/Reports.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "VeskKit/ListenerState.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "VeskKit/internal/JsonWrite.hpp"

namespace vesk::standin {
namespace {

// {"model": ..., "effort": ...} with the absent ones left out.
void writeToolModel(json::Writer& w, const ToolModels& models) {
  // Writes a whole object as a value, so the caller must have written its key just before, as
  // statusReport does with the tool's name and setupReport with "now".
  w.beginObject();
  json::member(w, "model", models.model);
  json::member(w, "effort", models.effort);
  w.endObject();
}

// Paths keep the order of the settings' folders; with none chosen the list is empty.
std::vector<std::string> chosenRoots(const Settings& settings) {
  std::vector<std::string> roots;
  for (const Folder& folder : settings.folders) {
    if (folder.chosen) roots.push_back(folder.path);
  }
  return roots;
}

}  // namespace

ListenerFacts ListenerFacts::of(const DataDirectory& data) {
  ListenerFacts facts;
  // Read apart from the state, so the pause flag is reported even when no listener state can be
  // loaded. In that case `running` stays false and `pid` 0.
  facts.paused = VeskFiles::isPaused(data.paths());
  if (std::optional<ListenerState> state = VeskFiles::state(data.paths())) {
    facts.pid = state->pid;
    // The state stays on disk after its listener ends, so finding one proves nothing; the process
    // itself is looked up. `pid` is kept even when that process is gone.
    facts.running = VeskFiles::isAlive(state->pid);
  }
  return facts;
}

std::string statusReport(const Settings& settings, const ListenerFacts& facts) {
  json::Writer w;
  w.beginObject();
  w.key("listener").beginObject().key("running").boolean(facts.running).endObject();
  json::member(w, "paused", facts.paused);
  w.key("apps").beginArray();
  for (const PairedApp& app : settings.apps) {
    w.beginObject();
    json::member(w, "key", app.key());
    json::member(w, "domain", app.domain);
    w.key("agent").beginObject().key("name").string(app.agent).endObject();
    json::member(w, "tool", app.tool);
    json::member(w, "connection", app.connection);
    json::member(w, "missing", app.missing);
    w.endObject();
  }
  w.endArray();
  json::member(w, "repos", settings.repos);
  w.key("settings").beginObject();
  json::member(w, "run", settings.run);
  json::member(w, "permissionMode", settings.permissionMode);
  // An object keyed by tool, unlike the array in setupReport, so each tool may appear in the
  // settings' models only once or its key would repeat.
  w.key("models").beginObject();
  for (const ToolModels& models : settings.models) {
    w.key(models.tool);
    writeToolModel(w, models);
  }
  w.endObject();
  json::member(w, "extraAllowedTools", settings.extraAllowedTools);
  // Just the paths of the chosen folders; setupReport writes the folders themselves.
  json::member(w, "roots", chosenRoots(settings));
  json::member(w, "maxRuns", settings.maxRuns);
  json::member(w, "runTimeoutMinutes", settings.runTimeoutMinutes);
  json::member(w, "trustCodexWorktrees", settings.trustCodexWorktrees);
  w.endObject();
  w.endObject();
  return w.take();
}

// Starts from a copy of the checks in the settings and appends its own: one on pairing, one for
// each app in trouble, and last one on the listener. The order of the pushes is the order in the
// report.
std::string doctorReport(const Settings& settings, const ListenerFacts& facts) {
  std::vector<Check> checks = settings.checks;
  if (settings.apps.empty()) {
    checks.push_back({.level = "warn",
                      .what = "Paired apps",
                      .detail = "none paired",
                      .fix = "Pair an app with the line it shows"});
  } else {
    checks.push_back({.level = "ok",
                      .what = "Paired apps",
                      .detail = std::to_string(settings.apps.size()) + " paired",
                      .fix = std::nullopt});
  }
  // An app that is "listening" or "connecting" matches neither branch and adds no check.
  for (const PairedApp& app : settings.apps) {
    if (app.connection == "tool-missing") {
      std::string tool = app.missing.value_or("its tool");
      // "no tool" in `missing` is a marker, not a tool's name, and gets its own wording. With
      // "codex" the detail is "codex isn't installed"; with nothing set, "its tool isn't
      // installed".
      bool none = tool == "no tool";
      checks.push_back({.level = "warn",
                        .what = app.domain,
                        .detail = none ? "no tool here runs it" : tool + " isn't installed",
                        .fix = none ? "Install claude, codex or cursor"
                                    : "Install " + tool + " or pair the app with another tool"});
    } else if (app.connection == "refused") {
      checks.push_back({.level = "fail",
                        .what = app.domain,
                        .detail = "refused this computer",
                        .fix = "Pair it again"});
    }
  }
  // The process number is shown only while the listener runs, as otherwise it is 0 or that of a
  // process that has ended.
  if (facts.running) {
    checks.push_back({.level = "ok",
                      .what = "Listener",
                      .detail = "running as process " + std::to_string(facts.pid),
                      .fix = std::nullopt});
  } else {
    checks.push_back({.level = "fail",
                      .what = "Listener",
                      .detail = "not running",
                      .fix = "Start it with vesk-listen, or turn on Start at login"});
  }
  json::Writer w;
  w.beginObject();
  json::member(w, "machine", settings.machine);
  json::member(w, "vesk", checks);
  w.endObject();
  return w.take();
}

std::string setupReport(const Settings& settings) {
  json::Writer w;
  w.beginObject();
  json::member(w, "machine", settings.machine);
  json::member(w, "blocked", settings.blocked);
  json::member(w, "folders", settings.folders);
  // One entry per domain, with the agents of every app paired from it.
  std::vector<std::pair<std::string, std::vector<std::string>>> domains;
  // A linear search in a vector keeps domains in the order they first appear, which a map would
  // not. Apps from domains A, B, A with agents x, y, z give A with x and z, then B with y. An
  // agent that occurs twice in a domain is listed twice.
  for (const PairedApp& app : settings.apps) {
    auto found = std::find_if(domains.begin(), domains.end(),
                              [&](const auto& entry) { return entry.first == app.domain; });
    if (found == domains.end()) {
      domains.push_back({app.domain, {app.agent}});
    } else {
      found->second.push_back(app.agent);
    }
  }
  w.key("apps").beginArray();
  for (const auto& [domain, agents] : domains) {
    w.beginObject();
    json::member(w, "domain", domain);
    json::member(w, "agents", agents);
    w.endObject();
  }
  w.endArray();
  json::member(w, "clones", settings.clones);
  json::member(w, "repos", settings.repos);
  json::member(w, "manyRepos", settings.manyRepos);
  json::member(w, "herdr", settings.herdr);
  json::member(w, "run", settings.run);
  json::member(w, "permissionMode", settings.permissionMode);
  json::member(w, "permissionModes", settings.permissionModes);
  w.key("models").beginArray();
  for (const ToolModels& models : settings.models) {
    w.beginObject();
    json::member(w, "tool", models.tool);
    w.key("now");
    writeToolModel(w, models);
    json::member(w, "choices", models.choices);
    json::member(w, "efforts", models.efforts);
    w.endObject();
  }
  w.endArray();
  // Comes from the settings, not from ListenerFacts, so it doesn't tell whether a listener is
  // alive.
  json::member(w, "listener", settings.listener);
  w.endObject();
  return w.take();
}

}  // namespace vesk::standin
