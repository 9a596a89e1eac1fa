#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "VeskKit/CommandLink.hpp"
#include "apps/VeskApp/ToolCommand.hpp"

namespace vesk::app {

// The terminal commands veskctl and vesk in CommandLink::directory, as found, and how to put
// them in place. Nothing here runs anything: installing needs the administrator, so the front
// end shows `command` to copy and runs `steps` in a terminal, where sudo asks for the password.
struct CommandLinks {
  std::filesystem::path target{};  // the veskctl both links should point at
  CommandLink::State state{};
  // "Installed", "Not installed", or what is in the way ("/usr/local/bin/veskctl points at
  // /opt/old/veskctl"), control characters made visible.
  std::string says{};
  // The shell command to copy: mkdir -p '/usr/local/bin' && ln -sf '<target>' … (made visible).
  std::string command{};
  // The same as argument lists, to run one after the other in a terminal, each beginning with
  // "sudo" "--": no shell reads them. Stop at the first that fails.
  std::vector<std::vector<std::string>> steps{};

  // Reads the two links in `folder` (readlink; an entry that is not a link counts as one
  // pointing nowhere) and judges them against `target`.
  [[nodiscard]] static CommandLinks read(
      const std::filesystem::path& target,
      const std::filesystem::path& folder = std::filesystem::path(CommandLink::directory));

  bool operator==(const CommandLinks&) const = default;
};

}  // namespace vesk::app
