/*
 * Carries the doctor report between JSON and its two lists of checks. read requires both members,
 * so write hands over both lists without testing for empty ones, under the same names.
 */
#include "VeskKit/DoctorInfo.hpp"

#include "VeskKit/internal/ReportJson.hpp"

namespace vesk {

bool read(const json::Value& value, DoctorInfo& out) {
  json::Members m(value);
  m.required("machine", out.machine).required("vesk", out.vesk);
  return m.ok();
}

void write(json::Writer& w, const DoctorInfo& value) {
  w.beginObject();
  json::member(w, "machine", value.machine);
  json::member(w, "vesk", value.vesk);
  w.endObject();
}

std::expected<DoctorInfo, DecodeError> DoctorInfo::decode(std::string_view json) {
  return json::decode<DoctorInfo>(json);
}

std::string DoctorInfo::encode() const { return json::encode(*this); }

}  // namespace vesk
