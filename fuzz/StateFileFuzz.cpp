// state.json: the reader and the decoder take the same documents, and what they read
// round-trips.

#include "VeskKit/ListenerState.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::TempHome home;
  std::string_view input = fuzz::text(data, size);
  std::expected<ListenerState, DecodeError> decoded = ListenerState::decode(input);
  if (decoded) fuzz::roundTrips(*decoded);

  fuzz::TempHome::write(home.paths().state(), input);
  std::optional<ListenerState> read = VeskFiles::state(home.paths());
  FUZZ_CHECK(read.has_value() == decoded.has_value());
  if (read) FUZZ_CHECK(*read == *decoded);
  return 0;
}
