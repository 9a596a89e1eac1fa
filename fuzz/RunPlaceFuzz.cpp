// The run place of a folder whose ".git" file and git directory's HEAD are fuzzed: never
// fails, and what it gives follows from what could be read.

#include "VeskKit/RunPlace.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace vesk;

// Input: flags, the folder, the ".git" file, the HEAD file, cut as fuzz::pieces cuts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> piece = fuzz::pieces(fuzz::text(data, size), 4);
  fuzz::Numbers flags(piece[0]);
  const auto bits = flags.take<std::uint8_t>();
  const bool hasGitFile = (bits & 1) != 0;
  const bool hasHead = (bits & 2) != 0;
  const bool exists = (bits & 4) != 0;
  const std::filesystem::path folder(piece[1]);
  const std::string gitFile(piece[2]);
  const std::string head(piece[3]);

  bool headRead = false;
  RunPlace::Read read = [&](const std::filesystem::path& path) -> std::optional<std::string> {
    if (path == folder / ".git") return hasGitFile ? std::optional(gitFile) : std::nullopt;
    if (path.filename() == "HEAD" && hasHead) {
      headRead = true;
      return head;
    }
    return std::nullopt;
  };
  RunPlace place =
      RunPlace::fromFolder(folder, read, [&](const std::filesystem::path&) { return exists; });

  if (!hasGitFile) FUZZ_CHECK(!place.branch && place.exists == exists);
  if (place.branch) FUZZ_CHECK(headRead && !place.branch->empty());
  FUZZ_CHECK(place.exists || !exists || hasGitFile);
  return 0;
}
