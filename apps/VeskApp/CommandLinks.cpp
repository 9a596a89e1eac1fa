/*
 * Looks at a folder's entries that bear the terminal commands' names and gathers their state, a
 * sentence about it and the ways to install them. The entries go into one map from name to
 * destination, which CommandLink::state judges and from which the sentence then takes its paths.
 * The command and the steps are filled in whatever the state, even when both links are in place.
 */
#include "apps/VeskApp/CommandLinks.hpp"

#include <map>
#include <system_error>

#include "VeskKit/Enumeration.hpp"
#include "apps/VeskApp/Visible.hpp"

namespace vesk::app {

CommandLinks CommandLinks::read(const std::filesystem::path& target,
                                const std::filesystem::path& folder) {
  std::map<std::string, std::string> links;
  for (std::string_view name : CommandLink::names) {
    std::filesystem::path link = folder / name;
    std::error_code error;
    std::filesystem::path destination = std::filesystem::read_symlink(link, error);
    if (!error) {
      links.emplace(std::string(name), destination.string());
    } else if (std::filesystem::exists(std::filesystem::symlink_status(link, error))) {
      // A file or folder of that name is in the way as much as a link elsewhere is.
      links.emplace(std::string(name), link.string());
    }
  }
  CommandLinks found{.target = target,
                     .state = CommandLink::state(links, target.string()),
                     .says = {},
                     .command = visible(CommandLink::installCommand(target.string())),
                     .steps = {}};
  std::string where = (folder / CommandLink::names[0]).string();
  found.says = std::visit(
      Overloaded{[](const CommandLink::State::Installed&) -> std::string { return "Installed"; },
                 [](const CommandLink::State::Missing&) -> std::string { return "Not installed"; },
                 [&](const CommandLink::State::Other& other) -> std::string {
                   if (other.destination.empty()) return "Only one of the two is installed";
                   // The name is found by its destination; if both entries share one, the first in
                   // the map's name order is reported.
                   for (const auto& [name, destination] : links) {
                     if (destination == other.destination) {
                       std::string at = (folder / name).string();
                       if (destination == at) return visible(at) + " is in the way";
                       return visible(at) + " points at " + visible(destination);
                     }
                   }
                   return "Something else is in the way at " + visible(where);
                 }},
      found.state.kind);
  std::string dir = folder.string();
  // Paths go in raw here, not made visible as in the command, since these lists are run. The last
  // -- keeps a path that begins with a dash from being read as an option.
  found.steps.push_back({"sudo", "--", "mkdir", "-p", "--", dir});
  for (std::string_view name : CommandLink::names) {
    found.steps.push_back(
        {"sudo", "--", "ln", "-sf", "--", target.string(), (folder / name).string()});
  }
  return found;
}

}  // namespace vesk::app
