/*
 * Converts the status report to and from JSON and words an app's connection state. Each record has
 * a read and a write overload, and the records that hold others pass them on as members, so a
 * report is converted from the top down. A read asks for its keys first and then returns ok(),
 * which tells whether they were all accepted. The key strings stand in both directions and have to
 * agree, or encoded text would no longer decode.
 */
#include "VeskKit/StatusInfo.hpp"

#include "VeskKit/internal/ReportJson.hpp"

namespace vesk {

std::string StatusInfo::App::summary() const {
  if (connection == "listening") return "listening";
  if (connection == "connecting") return "connecting";
  if (connection == "refused") return "refused this Mac: pair it again";
  if (connection == "tool-missing") {
    // An absent `missing` does not equal "no tool", so it goes on to value_or and gives "its tool
    // isn't installed"; a value of "x" gives "x isn't installed".
    if (missing == "no tool") return "no tool here runs it";
    return missing.value_or("its tool") + " isn't installed";
  }
  return "not connected: Vesk isn't listening";
}

bool read(const json::Value& value, StatusInfo::Listener& out) {
  json::Members m(value);
  m.required("running", out.running);
  return m.ok();
}

void write(json::Writer& w, const StatusInfo::Listener& value) {
  w.beginObject();
  json::member(w, "running", value.running);
  w.endObject();
}

bool read(const json::Value& value, StatusInfo::App::Agent& out) {
  json::Members m(value);
  m.required("name", out.name);
  return m.ok();
}

void write(json::Writer& w, const StatusInfo::App::Agent& value) {
  w.beginObject();
  json::member(w, "name", value.name);
  w.endObject();
}

bool read(const json::Value& value, StatusInfo::App& out) {
  json::Members m(value);
  // `tool` and `missing` are optional because an app may have no tool, and `missing` has a meaning
  // only with "tool-missing".
  m.required("key", out.key)
      .required("domain", out.domain)
      .required("agent", out.agent)
      .optional("tool", out.tool)
      .required("connection", out.connection)
      .optional("missing", out.missing);
  return m.ok();
}

void write(json::Writer& w, const StatusInfo::App& value) {
  w.beginObject();
  json::member(w, "key", value.key);
  json::member(w, "domain", value.domain);
  json::member(w, "agent", value.agent);
  // Passed on without a test for a value, as is `missing` below: leaving out an absent optional is
  // the work of member.
  json::member(w, "tool", value.tool);
  json::member(w, "connection", value.connection);
  json::member(w, "missing", value.missing);
  w.endObject();
}

bool read(const json::Value& value, StatusInfo::Settings& out) {
  json::Members m(value);
  // `models` is the one key here that a report may lack; that is kept apart from a map that is
  // present but empty.
  m.required("run", out.run)
      .required("permissionMode", out.permissionMode)
      .optional("models", out.models)
      .required("extraAllowedTools", out.extraAllowedTools)
      .required("roots", out.roots)
      .required("maxRuns", out.maxRuns)
      .required("runTimeoutMinutes", out.runTimeoutMinutes)
      .required("trustCodexWorktrees", out.trustCodexWorktrees);
  return m.ok();
}

void write(json::Writer& w, const StatusInfo::Settings& value) {
  w.beginObject();
  json::member(w, "run", value.run);
  json::member(w, "permissionMode", value.permissionMode);
  json::member(w, "models", value.models);
  json::member(w, "extraAllowedTools", value.extraAllowedTools);
  json::member(w, "roots", value.roots);
  json::member(w, "maxRuns", value.maxRuns);
  json::member(w, "runTimeoutMinutes", value.runTimeoutMinutes);
  json::member(w, "trustCodexWorktrees", value.trustCodexWorktrees);
  w.endObject();
}

bool read(const json::Value& value, StatusInfo& out) {
  json::Members m(value);
  m.required("listener", out.listener)
      .required("paused", out.paused)
      .required("apps", out.apps)
      .required("repos", out.repos)
      .required("settings", out.settings);
  return m.ok();
}

void write(json::Writer& w, const StatusInfo& value) {
  // The member calls have to stay between beginObject and endObject, which open and close the JSON
  // object they belong to.
  w.beginObject();
  json::member(w, "listener", value.listener);
  json::member(w, "paused", value.paused);
  json::member(w, "apps", value.apps);
  json::member(w, "repos", value.repos);
  json::member(w, "settings", value.settings);
  w.endObject();
}

// The qualified name reaches the free function in the json namespace; a plain encode would find
// this member function instead.
std::string StatusInfo::Listener::encode() const { return json::encode(*this); }
std::string StatusInfo::App::Agent::encode() const { return json::encode(*this); }
std::string StatusInfo::App::encode() const { return json::encode(*this); }
std::string StatusInfo::Settings::encode() const { return json::encode(*this); }
std::string StatusInfo::encode() const { return json::encode(*this); }

std::expected<StatusInfo, DecodeError> StatusInfo::decode(std::string_view json) {
  // Name lookup before "::" ignores variables, so `json::` still means the namespace although the
  // parameter has the same name.
  return json::decode<StatusInfo>(json);
}

}  // namespace vesk
