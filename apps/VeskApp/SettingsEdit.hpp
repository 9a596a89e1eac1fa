#pragma once

#include <expected>
#include <string>

#include "VeskKit/SettingsChange.hpp"
#include "apps/VeskApp/ToolCommand.hpp"

namespace vesk::app {

// The command that applies `change`, or, when SettingsChange refuses it, why, for the person:
// the allowed range ("Runs at once is 1 or 2", "Stop a run after 1 to 1440 minutes",
// "Prune history older than 0 days or more", "A tool's name can't be empty or hold a line
// break"). A refused change runs nothing.
[[nodiscard]] std::expected<ToolCommand, std::string> settingsCommand(const SettingsChange& change);

}  // namespace vesk::app
