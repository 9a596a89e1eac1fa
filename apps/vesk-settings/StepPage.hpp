#pragma once

#include <QWizardPage>
#include <vector>

#include "VeskKit/SetupStep.hpp"
#include "apps/VeskApp/ToolCommand.hpp"
#include "apps/vesk-settings/Applier.hpp"

class QLabel;
class QVBoxLayout;

namespace vesk::settings {

class CommandsBox;

// One step of the setup wizard: titled with the step's title, the step's summary of the setup
// report beneath, and why there is no report when there is none. Pages that change the draft
// list their commands before "Apply" runs them.
class StepPage : public QWizardPage {
  Q_OBJECT

 public:
  StepPage(SetupStep step, Applier& applier, QWidget* parent = nullptr);

  [[nodiscard]] SetupStep step() const { return step_; }

  // Shows what the model holds now; called after every change of it.
  virtual void refresh();

 protected:
  [[nodiscard]] app::SetupModel& model() const { return applier_.model(); }
  [[nodiscard]] const SetupInfo* info() const;
  // The page's own controls go here, above the commands.
  [[nodiscard]] QVBoxLayout* body() const { return body_; }
  // Adds the list of the step's commands and its button, under the body.
  void addCommands(const QString& listLabel = "Co&mmands to run",
                   const QString& applyLabel = "&Apply");

  Applier& applier_;

 private:
  SetupStep step_;
  QLabel* problem_;
  QVBoxLayout* body_;
  CommandsBox* commands_ = nullptr;
  std::vector<app::ToolCommand> appliedCommands_{};  // what this page's last apply ran
};

}  // namespace vesk::settings
