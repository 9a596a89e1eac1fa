// The setup report: decoding never crashes, and what decodes round-trips.

#include "VeskKit/SetupInfo.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::expected<SetupInfo, DecodeError> decoded = SetupInfo::decode(fuzz::text(data, size));
  if (decoded) fuzz::roundTrips(*decoded);
  return 0;
}
