// A progress file: the steps read are the lines that decode, in order, and round-trip.

#include "VeskKit/Step.hpp"
#include "VeskKit/VeskFiles.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::TempHome home;
  static const std::filesystem::path file = home.paths().steps("github", "sm_fuzz");
  static const bool made = std::filesystem::create_directories(file.parent_path());
  (void)made;
  std::string_view input = fuzz::text(data, size);
  if (std::expected<Step, DecodeError> step = Step::decode(input)) fuzz::roundTrips(*step);

  fuzz::TempHome::write(file, input);
  std::vector<Step> read = VeskFiles::steps(file);
  // A file that is not UTF-8 gives nothing; any other gives every line that decodes.
  std::vector<Step> lines;
  for (std::string_view rest = input; !rest.empty();) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (std::expected<Step, DecodeError> step = Step::decode(line)) lines.push_back(*step);
  }
  FUZZ_CHECK(read.empty() || read == lines);
  for (const Step& step : read) fuzz::roundTrips(step);
  return 0;
}
