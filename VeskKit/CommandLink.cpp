/*
 * Sorts the link destinations into one of three states, and builds the shell command that sets the
 * links. Both functions walk the shared names array, so its order decides which wrong destination
 * is reported and which link is made first.
 */
#include "VeskKit/CommandLink.hpp"

#include <optional>

#include "VeskKit/internal/ShellQuote.hpp"

namespace vesk::CommandLink {

State state(const std::map<std::string, std::string>& links, std::string_view target) {
  std::array<std::optional<std::string_view>, names.size()> destinations;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (auto found = links.find(std::string(names[i])); found != links.end())
      destinations[i] = found->second;
  }
  bool allAtTarget = true;
  bool noneThere = true;
  for (const auto& destination : destinations) {
    // An absent link is an empty optional, which never equals target, so it clears allAtTarget
    // too.
    allAtTarget = allAtTarget && destination == target;
    noneThere = noneThere && !destination;
  }
  if (allAtTarget) return State::installed();
  if (noneThere) return State::missing();
  for (const auto& destination : destinations) {
    if (destination && *destination != target) return State::other(std::string(*destination));
  }
  // Reached when one link is at the target and the other absent: both flags are false, yet no
  // destination differs.
  return State::other("");
}

std::string installCommand(std::string_view target) {
  std::string command = "mkdir -p " + shellQuote(directory);
  std::string quotedTarget = shellQuote(target);
  for (std::string_view name : names) {
    command += " && ln -sf ";
    command += quotedTarget;
    command += ' ';
    command += shellQuote(std::string(directory) + "/" + std::string(name));
  }
  return command;
}

}  // namespace vesk::CommandLink
