// The login shell's output: the path found is what stands between the first two markers,
// found again when framed anew, and the merged search path keeps each entry once.

#include <set>

#include "VeskKit/ListenerPath.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace vesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view output = fuzz::text(data, size);
  std::optional<std::string> path = ListenerPath::parse(output);
  if (path) {
    FUZZ_CHECK(!path->empty());
    FUZZ_CHECK(path->find(ListenerPath::marker) == std::string::npos);
    std::size_t first = output.find(ListenerPath::marker);
    std::size_t second = output.find(ListenerPath::marker, first + ListenerPath::marker.size());
    FUZZ_CHECK(first != std::string_view::npos && second != std::string_view::npos);
    std::string_view between = output.substr(first + ListenerPath::marker.size(),
                                             second - first - ListenerPath::marker.size());
    FUZZ_CHECK(between.find(*path) != std::string_view::npos);
    std::string framed =
        std::string(ListenerPath::marker) + *path + std::string(ListenerPath::marker);
    FUZZ_CHECK(ListenerPath::parse(framed) == path);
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
