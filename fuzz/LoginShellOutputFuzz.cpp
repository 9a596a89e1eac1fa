// The login shell's output: the path found is what stands between the first two markers,
// found again when framed anew, and the merged search path keeps each entry once.

#include <set>

#include "VeskKit/ListenerPath.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view marker = ListenerPath::marker;
  std::string_view output = fuzz::text(data, size);
  std::optional<std::string> path = ListenerPath::parse(output);
  if (path) {
    FUZZ_CHECK(!path->empty() && path->find(marker) == std::string::npos);
    std::size_t begin = output.find(marker) + marker.size();
    std::size_t second = output.find(marker, begin);
    FUZZ_CHECK(second != std::string_view::npos);
    FUZZ_CHECK(output.substr(begin, second - begin).find(*path) != std::string_view::npos);
    // Framed anew, it is found again, unless its end and the closing marker make a marker
    // earlier ("…__VESK_PATH_" + "__VESK_PATH__").
    std::string framed = std::string(marker) + *path + std::string(marker);
    if (framed.find(marker, marker.size()) == marker.size() + path->size()) {
      FUZZ_CHECK(ListenerPath::parse(framed) == path);
    }
  }

  std::string merged = ListenerPath::merged(path, "/home/fuzz");
  std::set<std::string_view> seen;
  for (std::string_view rest = merged;;) {
    std::size_t colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    FUZZ_CHECK(!entry.empty());
    FUZZ_CHECK(seen.insert(entry).second);
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  FUZZ_CHECK(seen.contains("/usr/bin") && seen.contains("/home/fuzz/.bun/bin"));
  return 0;
}
