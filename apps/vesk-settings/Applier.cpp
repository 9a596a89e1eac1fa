/*
 * Hands commands or a single edit to the shared model and remembers who started the last apply, so
 * that ranFor gives the runs to that caller and null to others.
 */
#include "apps/vesk-settings/Applier.hpp"

namespace vesk::settings {

void Applier::apply(const void* by, std::vector<app::ToolCommand> commands,
                    std::optional<SetupStep> step) {
  if (model_.busy() || commands.empty()) return;
  last_ = by;
  model_.apply(std::move(commands), step);
}

std::expected<void, std::string> Applier::apply(const void* by, const SettingsChange& change) {
  // A refused edit leaves last_ alone, so the earlier caller keeps its results.
  std::expected<void, std::string> done = model_.apply(change);
  if (done) last_ = by;
  return done;
}

const std::vector<app::CommandRun>* Applier::ranFor(const void* by) const {
  if (by != last_ || model_.applied().empty()) return nullptr;
  return &model_.applied();
}

}  // namespace vesk::settings
