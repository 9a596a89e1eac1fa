/*
 * Converts one progress step to and from JSON: decode and encode work through read and write,
 * which must agree on the two keys, both required when reading.
 */
#include "VeskKit/Step.hpp"

#include "VeskKit/internal/RecordJson.hpp"

namespace vesk {

bool read(const json::Value& value, Step& out) {
  json::Members m(value);
  m.required("at", out.at).required("line", out.line);
  return m.ok();
}

void write(json::Writer& w, const Step& value) {
  w.beginObject();
  json::member(w, "at", value.at);
  json::member(w, "line", value.line);
  w.endObject();
}

std::expected<Step, DecodeError> Step::decode(std::string_view json) {
  return json::decode<Step>(json);
}

std::string Step::encode() const { return json::encode(*this); }

}  // namespace vesk
