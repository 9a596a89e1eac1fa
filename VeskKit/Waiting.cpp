/*
 * Converts a Waiting to and from a JSON object; read and write have to name the same two keys, or
 * text written by one could not be read by the other.
 */
#include "VeskKit/Waiting.hpp"

#include "VeskKit/internal/RecordJson.hpp"

namespace vesk {

bool read(const json::Value& value, Waiting& out) {
  json::Members m(value);
  m.required("since", out.since).required("what", out.what);
  return m.ok();
}

void write(json::Writer& w, const Waiting& value) {
  w.beginObject();
  json::member(w, "since", value.since);
  json::member(w, "what", value.what);
  w.endObject();
}

std::expected<Waiting, DecodeError> Waiting::decode(std::string_view json) {
  return json::decode<Waiting>(json);
}

std::string Waiting::encode() const { return json::encode(*this); }

}  // namespace vesk
