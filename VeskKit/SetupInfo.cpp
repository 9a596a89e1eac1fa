/*
 * Converts the setup report and its nested records between JSON and C++ values. Each record has a
 * read overload that pulls its keys out of a JSON object and a write overload that puts the same
 * keys back, and the encode and decode members hand the work to the json helpers. The two
 * overloads of a record must name the same keys, or a report that was encoded here could not be
 * decoded again. The enumerations get their texts from rawValue and their lists of values from
 * allCases.
 */
#include "VeskKit/SetupInfo.hpp"

#include <array>

#include "VeskKit/internal/ReportJson.hpp"

namespace vesk {

std::string_view rawValue(SetupInfo::Level level) {
  switch (level) {
    case SetupInfo::Level::ok:
      return "ok";
    case SetupInfo::Level::warn:
      return "warn";
    case SetupInfo::Level::fail:
      return "fail";
    case SetupInfo::Level::info:
      return "info";
  }
  // Reached just for a value outside the enumeration, which a cast can produce; running off the
  // end without a return would be undefined behaviour.
  return "ok";
}

template <>
std::span<const SetupInfo::Level> allCases<SetupInfo::Level>() {
  // Static storage is what lets the returned span outlive the call. The array's size follows from
  // its initialisers, so a new enumerator that is left out here causes no compile error; it needs
  // a case in rawValue as well.
  static constexpr std::array cases{SetupInfo::Level::ok, SetupInfo::Level::warn,
                                    SetupInfo::Level::fail, SetupInfo::Level::info};
  return cases;
}

std::string_view rawValue(SetupInfo::Listener listener) {
  switch (listener) {
    case SetupInfo::Listener::vesk:
      return "vesk";
    case SetupInfo::Listener::app:
      return "app";
    case SetupInfo::Listener::none:
      return "none";
  }
  // As for Level, this covers values outside the enumeration, and it gives the same text as the
  // listener a new SetupInfo starts with.
  return "none";
}

template <>
std::span<const SetupInfo::Listener> allCases<SetupInfo::Listener>() {
  static constexpr std::array cases{SetupInfo::Listener::vesk, SetupInfo::Listener::app,
                                    SetupInfo::Listener::none};
  return cases;
}

// The calls are chained on one Members object, and ok() gives the verdict for all of them
// together, so a caller must look at the result before it uses `out`.
bool read(const json::Value& value, SetupInfo::Check& out) {
  json::Members m(value);
  m.required("level", out.level)
      .required("what", out.what)
      .optional("detail", out.detail)
      .optional("fix", out.fix);
  return m.ok();
}

// The optionals are passed on whether set or not. A check with neither detail nor fix gives an
// object with just the keys level and what, which read accepts.
void write(json::Writer& w, const SetupInfo::Check& value) {
  w.beginObject();
  json::member(w, "level", value.level);
  json::member(w, "what", value.what);
  json::member(w, "detail", value.detail);
  json::member(w, "fix", value.fix);
  w.endObject();
}

// With no required key, an empty object is a valid choice and leaves both values absent, which
// stands for the tool's default.
bool read(const json::Value& value, SetupInfo::ToolModel& out) {
  json::Members m(value);
  m.optional("model", out.model).optional("effort", out.effort);
  return m.ok();
}

void write(json::Writer& w, const SetupInfo::ToolModel& value) {
  w.beginObject();
  json::member(w, "model", value.model);
  json::member(w, "effort", value.effort);
  w.endObject();
}

bool read(const json::Value& value, SetupInfo::Folder& out) {
  json::Members m(value);
  m.required("path", out.path).required("chosen", out.chosen);
  return m.ok();
}

void write(json::Writer& w, const SetupInfo::Folder& value) {
  w.beginObject();
  json::member(w, "path", value.path);
  json::member(w, "chosen", value.chosen);
  w.endObject();
}

// A paired app without agents still has to carry the key, with an empty list.
bool read(const json::Value& value, SetupInfo::App& out) {
  json::Members m(value);
  m.required("domain", out.domain).required("agents", out.agents);
  return m.ok();
}

void write(json::Writer& w, const SetupInfo::App& value) {
  w.beginObject();
  json::member(w, "domain", value.domain);
  json::member(w, "agents", value.agents);
  w.endObject();
}

bool read(const json::Value& value, SetupInfo::Clone& out) {
  json::Members m(value);
  m.required("repo", out.repo).required("path", out.path).required("askedBy", out.askedBy);
  return m.ok();
}

void write(json::Writer& w, const SetupInfo::Clone& value) {
  w.beginObject();
  json::member(w, "repo", value.repo);
  json::member(w, "path", value.path);
  json::member(w, "askedBy", value.askedBy);
  w.endObject();
}

bool read(const json::Value& value, SetupInfo::Mode& out) {
  json::Members m(value);
  m.required("mode", out.mode).required("means", out.means);
  return m.ok();
}

void write(json::Writer& w, const SetupInfo::Mode& value) {
  w.beginObject();
  json::member(w, "mode", value.mode);
  json::member(w, "means", value.means);
  w.endObject();
}

// An absent `efforts` and an empty one must stay distinct: SetupDraft::effortChoices falls back to
// the tool's levels for the first and offers no levels for the second.
bool read(const json::Value& value, SetupInfo::Listed& out) {
  json::Members m(value);
  m.required("value", out.value).required("label", out.label).optional("efforts", out.efforts);
  return m.ok();
}

void write(json::Writer& w, const SetupInfo::Listed& value) {
  w.beginObject();
  json::member(w, "value", value.value);
  json::member(w, "label", value.label);
  json::member(w, "efforts", value.efforts);
  w.endObject();
}

// `now` has to be there, but it may be an empty object, since both of its own keys are optional.
// Unlike in Listed, `efforts` is required, and an empty list says that the tool takes no effort
// setting.
bool read(const json::Value& value, SetupInfo::Models& out) {
  json::Members m(value);
  m.required("tool", out.tool)
      .required("now", out.now)
      .required("choices", out.choices)
      .required("efforts", out.efforts);
  return m.ok();
}

void write(json::Writer& w, const SetupInfo::Models& value) {
  w.beginObject();
  json::member(w, "tool", value.tool);
  json::member(w, "now", value.now);
  json::member(w, "choices", value.choices);
  json::member(w, "efforts", value.efforts);
  w.endObject();
}

// No key is optional at this level, so even values that are merely carried, such as herdr, must be
// present. A field added here as required makes decode refuse reports printed without it.
bool read(const json::Value& value, SetupInfo& out) {
  json::Members m(value);
  m.required("machine", out.machine)
      .required("blocked", out.blocked)
      .required("folders", out.folders)
      .required("apps", out.apps)
      .required("clones", out.clones)
      .required("repos", out.repos)
      .required("manyRepos", out.manyRepos)
      .required("herdr", out.herdr)
      .required("run", out.run)
      .required("permissionMode", out.permissionMode)
      .required("permissionModes", out.permissionModes)
      .required("models", out.models)
      .required("listener", out.listener);
  return m.ok();
}

// Every key that read requires has to be written, empty lists and false values included, or decode
// would refuse the output of encode.
void write(json::Writer& w, const SetupInfo& value) {
  w.beginObject();
  json::member(w, "machine", value.machine);
  json::member(w, "blocked", value.blocked);
  json::member(w, "folders", value.folders);
  json::member(w, "apps", value.apps);
  json::member(w, "clones", value.clones);
  json::member(w, "repos", value.repos);
  json::member(w, "manyRepos", value.manyRepos);
  json::member(w, "herdr", value.herdr);
  json::member(w, "run", value.run);
  json::member(w, "permissionMode", value.permissionMode);
  json::member(w, "permissionModes", value.permissionModes);
  json::member(w, "models", value.models);
  json::member(w, "listener", value.listener);
  w.endObject();
}

std::string SetupInfo::Check::encode() const { return json::encode(*this); }
std::string SetupInfo::ToolModel::encode() const { return json::encode(*this); }
std::string SetupInfo::Folder::encode() const { return json::encode(*this); }
std::string SetupInfo::App::encode() const { return json::encode(*this); }
std::string SetupInfo::Clone::encode() const { return json::encode(*this); }
std::string SetupInfo::Mode::encode() const { return json::encode(*this); }
std::string SetupInfo::Listed::encode() const { return json::encode(*this); }
std::string SetupInfo::Models::encode() const { return json::encode(*this); }
std::string SetupInfo::encode() const { return json::encode(*this); }

std::expected<SetupInfo, DecodeError> SetupInfo::decode(std::string_view json) {
  // The parameter `json` does not hide the namespace here, because a name before `::` is looked up
  // among namespaces and types, not variables.
  return json::decode<SetupInfo>(json);
}

}  // namespace vesk
