/*
 * Turns a settings edit into a veskctl command: the change itself decides whether it has
 * arguments, and only when it gives none is a message picked by its kind.
 */
#include "apps/VeskApp/SettingsEdit.hpp"

#include <optional>
#include <variant>
#include <vector>

namespace vesk::app {
namespace {

// Why SettingsChange refuses `change`: the range it allows.
std::string refusal(const SettingsChange& change) {
  if (std::holds_alternative<SettingsChange::RunsAtOnce>(change.kind)) {
    return "Runs at once is 1 or 2";
  }
  if (std::holds_alternative<SettingsChange::StopAfter>(change.kind)) {
    return "Stop a run after 1 to 1440 minutes";
  }
  if (std::holds_alternative<SettingsChange::Prune>(change.kind)) {
    return "Prune history older than 0 days or more";
  }
  if (std::holds_alternative<SettingsChange::Allow>(change.kind)) {
    return "A tool's name can't be empty or hold a line break";
  }
  // Reached for a kind without a range of its own above, so that a refusal still comes with words.
  return "veskctl takes no such change";
}

}  // namespace

std::expected<ToolCommand, std::string> settingsCommand(const SettingsChange& change) {
  std::optional<std::vector<std::string>> arguments = change.arguments();
  if (!arguments) return std::unexpected(refusal(change));
  return ToolCommand{.arguments = std::move(*arguments)};
}

}  // namespace vesk::app
