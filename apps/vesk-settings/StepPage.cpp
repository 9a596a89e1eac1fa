/*
 * Gives the wizard's steps their common frame: a title, the report's summary or problem, a body
 * for the page's own controls and, once addCommands() was called, the step's commands. Applying
 * keeps a copy of those commands and hands them to the Applier under this page's address.
 * refresh() later asks for the run by the same address and decides whether its results still show.
 */
#include "apps/vesk-settings/StepPage.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "apps/vesk-settings/CommandsBox.hpp"
#include "apps/vesk-settings/Texts.hpp"

namespace vesk::settings {

StepPage::StepPage(SetupStep step, Applier& applier, QWidget* parent)
    : QWizardPage(parent),
      applier_(applier),
      step_(step),
      problem_(note()),
      body_(new QVBoxLayout) {
  setTitle(fromUtf8(vesk::title(step)));
  problem_->setVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(problem_);
  layout->addLayout(body_, 1);
}

const SetupInfo* StepPage::info() const {
  const std::optional<SetupInfo>& info = model().setup().info;
  return info ? &*info : nullptr;
}

void StepPage::addCommands(const QString& listLabel, const QString& applyLabel) {
  commands_ = new CommandsBox(listLabel, applyLabel);
  static_cast<QVBoxLayout*>(layout())->addWidget(commands_, 1);
  connect(commands_, &CommandsBox::applyClicked, this, [this] {
    appliedCommands_ = model().commands(step_);
    applier_.apply(this, appliedCommands_, step_);
  });
}

void StepPage::refresh() {
  const app::Report<SetupInfo>& setup = model().setup();
  setSubTitle(setup.info ? shown(summary(step_, *setup.info, model().home()))
                         : QString(setup.asking ? "Asking veskctl…" : ""));
  problem_->setText(fromUtf8(setup.problem));
  problem_->setVisible(!setup.problem.empty());
  if (commands_ == nullptr) return;
  std::vector<app::ToolCommand> listed = model().commands(step_);
  // What came of this page's apply stays in view until the person changes the step again.
  const std::vector<app::CommandRun>* ran = applier_.ranFor(this);
  // An empty list keeps the results in view, as does the very list that was applied; a different
  // one, say two commands where one was applied, hides them.
  if (ran != nullptr && !listed.empty() && listed != appliedCommands_) ran = nullptr;
  commands_->present(listed, ran, model().busy());
}

}  // namespace vesk::settings
