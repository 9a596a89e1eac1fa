/*
 * Converts the listener's state to and from JSON text. read and write name the same five keys and
 * must change together: read requires each key, so one that write leaves out would make encoded
 * state fail to decode.
 */
#include "VeskKit/ListenerState.hpp"

#include "VeskKit/internal/RecordJson.hpp"

namespace vesk {

bool read(const json::Value& value, ListenerState& out) {
  json::Members m(value);
  m.required("pid", out.pid)
      .required("startedAt", out.startedAt)
      .required("updatedAt", out.updatedAt)
      .required("apps", out.apps)
      .required("runs", out.runs);
  // The chained reads report through this one result; use out only when it is true.
  return m.ok();
}

void write(json::Writer& w, const ListenerState& value) {
  w.beginObject();
  json::member(w, "pid", value.pid);
  json::member(w, "startedAt", value.startedAt);
  json::member(w, "updatedAt", value.updatedAt);
  json::member(w, "apps", value.apps);
  json::member(w, "runs", value.runs);
  w.endObject();
}

std::expected<ListenerState, DecodeError> ListenerState::decode(std::string_view json) {
  return json::decode<ListenerState>(json);
}

std::string ListenerState::encode() const { return json::encode(*this); }

}  // namespace vesk
