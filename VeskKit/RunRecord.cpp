/*
 * Converts a recorded run to and from JSON and derives its id and agent tool. The id comes from
 * the same runId helper that RunState uses, which lets a record be matched to the run it came
 * from.
 */
#include "VeskKit/RunRecord.hpp"

#include "VeskKit/internal/RecordJson.hpp"
#include "VeskKit/internal/TimeStampText.hpp"

namespace vesk {

std::string RunRecord::id() const { return runId(summons, startedAt); }

AgentTool RunRecord::agentTool() const { return agentToolOf(tool); }

bool read(const json::Value& value, RunRecord& out) {
  // Unlike in RunState, name, summons and tool are required here. A run that has not ended still
  // reads, since finishedAt and outcome are optional and independent of each other.
  json::Members m(value);
  m.required("name", out.name)
      .required("summons", out.summons)
      .required("app", out.app)
      .required("ref", out.ref)
      .required("tool", out.tool)
      .required("sessionId", out.sessionId)
      .required("cwd", out.cwd)
      .required("startedAt", out.startedAt)
      .optional("finishedAt", out.finishedAt)
      .optional("outcome", out.outcome)
      .optional("url", out.url)
      .optional("herdr", out.herdr);
  return m.ok();
}

void write(json::Writer& w, const RunRecord& value) {
  // The keys must stay spelt as in read, or an encoded record would not decode to the same values.
  w.beginObject();
  json::member(w, "name", value.name);
  json::member(w, "summons", value.summons);
  json::member(w, "app", value.app);
  json::member(w, "ref", value.ref);
  json::member(w, "tool", value.tool);
  json::member(w, "sessionId", value.sessionId);
  json::member(w, "cwd", value.cwd);
  json::member(w, "startedAt", value.startedAt);
  json::member(w, "finishedAt", value.finishedAt);
  json::member(w, "outcome", value.outcome);
  json::member(w, "url", value.url);
  json::member(w, "herdr", value.herdr);
  w.endObject();
}

std::expected<RunRecord, DecodeError> RunRecord::decode(std::string_view json) {
  return json::decode<RunRecord>(json);
}

std::string RunRecord::encode() const { return json::encode(*this); }

}  // namespace vesk
