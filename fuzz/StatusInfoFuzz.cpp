// The status report: decoding never crashes, and what decodes round-trips.

#include "VeskKit/StatusInfo.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::expected<StatusInfo, DecodeError> decoded = StatusInfo::decode(fuzz::text(data, size));
  if (decoded) fuzz::roundTrips(*decoded);
  return 0;
}
