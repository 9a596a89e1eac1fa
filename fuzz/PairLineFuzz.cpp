// A pasted pairing line: what parses is a usable argument list, and the line written back
// from it parses to the same value.

#include "VeskKit/PairLine.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<PairLine> line = PairLine::parse(fuzz::text(data, size));
  if (!line) return 0;
  FUZZ_CHECK(!line->domain.empty() && line->domain.front() != '-');
  FUZZ_CHECK(line->code.size() == 8 || line->code.size() == 9);
  std::vector<std::string> arguments = line->arguments();
  FUZZ_CHECK(arguments.size() == (line->tool ? 5u : 3u));
  FUZZ_CHECK(arguments[0] == "pair" && arguments[1] == line->domain && arguments[2] == line->code);

  std::string again = "veskctl";
  for (const std::string& argument : arguments) again += " " + argument;
  if (!line->tool || !line->tool->empty()) FUZZ_CHECK(PairLine::parse(again) == line);
  return 0;
}
