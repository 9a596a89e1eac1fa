/*
 * Finds program files by trying places in a fixed order, where the first that exists wins. The
 * existence checks report errors instead of throwing: a place that can't be checked counts as
 * absent, and the search moves on.
 */
#include "apps/VeskApp/Programs.hpp"

#include <string>
#include <system_error>

#include "VeskKit/internal/OwnExecutable.hpp"

namespace vesk::app {

namespace fs = std::filesystem;

fs::path ownProgram(const char* argv0) {
  std::error_code error;
  return fs::absolute(platform::ownExecutable(argv0), error);
}

fs::path sibling(const fs::path& folder, std::string_view name, std::string_view built) {
  std::error_code error;
  if (fs::exists(folder / name, error)) return folder / name;
  if (!built.empty() && fs::exists(built, error)) return built;
  return std::string(name);
}

fs::path launcher(const fs::path& folder, const fs::path& bundle, std::string_view built) {
  constexpr std::string_view name = "vesk-listen";
  std::error_code error;
  fs::path helper = bundle / "Contents/Helpers" / name;
  // The helper is taken only when `folder` has no such program, and so comes before `built`, which
  // sibling would try next.
  if (!fs::exists(folder / name, error) && fs::exists(helper, error)) return helper;
  return sibling(folder, name, built);
}

std::string toolNotFound(const fs::path& bundle) {
  return "veskctl isn't in " + (bundle / "Contents/Helpers").string() +
         ", ~/.bun/bin, /opt/homebrew/bin or /usr/local/bin";
}

}  // namespace vesk::app
