/*
 * Converts a run in progress to and from JSON, derives its id, and maps raw tool names to agent
 * tools for both runs and records.
 */
#include "VeskKit/RunState.hpp"

#include "VeskKit/internal/RecordJson.hpp"
#include "VeskKit/internal/TimeStampText.hpp"

namespace vesk {

AgentTool agentToolOf(const std::optional<std::string>& tool) {
  // An empty optional compares unequal to any string, so a missing tool falls through to claude.
  // The match is exact: "Codex" gives claude too.
  if (tool == "codex") return AgentTool::codex;
  if (tool == "cursor") return AgentTool::cursor;
  return AgentTool::claude;
}

std::string RunState::id() const {
  // A summons that is present but empty is still used; only an absent one gives way to ref. Both
  // branches are views into this object, so neither string is copied here.
  return runId(summons ? std::string_view(*summons) : std::string_view(ref), startedAt);
}

AgentTool RunState::agentTool() const { return agentToolOf(tool); }

bool read(const json::Value& value, RunState& out) {
  // Only the first five keys must be present; a run without a name or summons still reads, and id
  // then uses ref.
  json::Members m(value);
  m.required("app", out.app)
      .required("ref", out.ref)
      .required("sessionId", out.sessionId)
      .required("cwd", out.cwd)
      .required("startedAt", out.startedAt)
      .optional("tool", out.tool)
      .optional("name", out.name)
      .optional("summons", out.summons)
      .optional("waiting", out.waiting)
      .optional("url", out.url)
      .optional("herdr", out.herdr);
  return m.ok();
}

void write(json::Writer& w, const RunState& value) {
  w.beginObject();
  json::member(w, "app", value.app);
  json::member(w, "ref", value.ref);
  json::member(w, "sessionId", value.sessionId);
  json::member(w, "cwd", value.cwd);
  json::member(w, "startedAt", value.startedAt);
  json::member(w, "tool", value.tool);
  json::member(w, "name", value.name);
  json::member(w, "summons", value.summons);
  json::member(w, "waiting", value.waiting);
  json::member(w, "url", value.url);
  json::member(w, "herdr", value.herdr);
  w.endObject();
}

std::expected<RunState, DecodeError> RunState::decode(std::string_view json) {
  return json::decode<RunState>(json);
}

std::string RunState::encode() const { return json::encode(*this); }

}  // namespace vesk
