#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "VeskKit/SettingsChange.hpp"
#include "VeskKit/SetupStep.hpp"
#include "apps/VeskApp/SetupModel.hpp"

namespace vesk::settings {

// The model every page of both windows presents, and which of them started its last apply,
// so that only that one shows what came of it.
class Applier {
 public:
  explicit Applier(app::SetupModel& model) : model_(model) {}

  [[nodiscard]] app::SetupModel& model() const { return model_; }

  // Runs `commands` for `by` (a page, or a control of one).
  void apply(const void* by, std::vector<app::ToolCommand> commands,
             std::optional<SetupStep> step = std::nullopt);
  // Applies one settings edit for `by`; why it was refused, when it was.
  std::expected<void, std::string> apply(const void* by, const SettingsChange& change);

  // What came of the last apply when `by` started it, else nothing.
  [[nodiscard]] const std::vector<app::CommandRun>* ranFor(const void* by) const;

 private:
  app::SetupModel& model_;
  const void* last_ = nullptr;
};

}  // namespace vesk::settings
