#include "VeskKit/VeskPaths.hpp"

#include "VeskKit/internal/Platform.hpp"

namespace vesk {
namespace {

// Whether the relative name has a ".." component or a NUL, either of which could make it
// name something outside the folder it is joined to.
bool escapesFolder(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string confined(std::string name) {
  if (!escapesFolder(name)) return name;
  std::string safe;
  for (char c : name) {
    if (c == '/') {
      safe += "%2F";
    } else if (c == '\0') {
      safe += "%00";
    } else {
      safe += c;
    }
  }
  return safe;
}

}  // namespace

VeskPaths VeskPaths::fromEnvironment(const std::map<std::string, std::string>& environment) {
  if (auto found = environment.find("VESK_HOME");
      found != environment.end() && !found->second.empty()) {
    return VeskPaths{.home = found->second};
  }
  return VeskPaths{.home = platform::homeDirectory() + "/Library/Application Support/Vesk"};
}

VeskPaths VeskPaths::current() { return fromEnvironment(platform::environment()); }

std::filesystem::path VeskPaths::state() const { return home / "state.json"; }
std::filesystem::path VeskPaths::runs() const { return home / "runs.json"; }
std::filesystem::path VeskPaths::paused() const { return home / "paused"; }
std::filesystem::path VeskPaths::runsFolder() const { return home / "runs"; }

std::filesystem::path VeskPaths::steps(std::string_view app, std::string_view summons) const {
  std::string name;
  name.reserve(app.size() + summons.size() + 8);
  name.append(app).append(".").append(summons).append(".ndjson");
  // Joined as text: operator/ would let a name that starts with "/" replace the folder.
  return runsFolder().native() + "/" + confined(std::move(name));
}

}  // namespace vesk
