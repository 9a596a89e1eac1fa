// runs.json: the reader keeps what the lossy decoder keeps, and every record it keeps
// round-trips, alone and as the array written back.

#include "VeskKit/Lossy.hpp"
#include "VeskKit/RunRecord.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::TempHome home;
  std::string_view input = fuzz::text(data, size);
  std::expected<Lossy<RunRecord>, DecodeError> decoded = Lossy<RunRecord>::decode(input);

  fuzz::TempHome::write(home.paths().runs(), input);
  std::vector<RunRecord> read = VeskFiles::runs(home.paths());
  FUZZ_CHECK(read == (decoded ? decoded->elements : std::vector<RunRecord>{}));

  std::string array = "[";
  for (const RunRecord& record : read) {
    fuzz::roundTrips(record);
    if (array.size() > 1) array += ',';
    array += record.encode();
  }
  array += ']';
  std::expected<Lossy<RunRecord>, DecodeError> again = Lossy<RunRecord>::decode(array);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->elements == read);
  return 0;
}
