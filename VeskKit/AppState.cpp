/*
 * Carries one app's state between JSON text and AppState. read and write spell the same four
 * member names separately, so renaming one means changing both, or encoded text stops decoding.
 */
#include "VeskKit/AppState.hpp"

#include "VeskKit/internal/RecordJson.hpp"

namespace vesk {

bool read(const json::Value& value, AppState& out) {
  json::Members m(value);
  // Only "missing" may be absent; the chain's outcome is asked once, at the end.
  m.required("agent", out.agent)
      .required("connected", out.connected)
      .required("unpaired", out.unpaired)
      .optional("missing", out.missing);
  return m.ok();
}

void write(json::Writer& w, const AppState& value) {
  w.beginObject();
  json::member(w, "agent", value.agent);
  json::member(w, "connected", value.connected);
  json::member(w, "unpaired", value.unpaired);
  json::member(w, "missing", value.missing);
  w.endObject();
}

std::expected<AppState, DecodeError> AppState::decode(std::string_view json) {
  return json::decode<AppState>(json);
}

std::string AppState::encode() const { return json::encode(*this); }

}  // namespace vesk
