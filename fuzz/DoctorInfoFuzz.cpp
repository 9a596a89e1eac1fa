// The doctor report: decoding never crashes, and what decodes round-trips.

#include "VeskKit/DoctorInfo.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::expected<DoctorInfo, DecodeError> decoded = DoctorInfo::decode(fuzz::text(data, size));
  if (decoded) fuzz::roundTrips(*decoded);
  return 0;
}
