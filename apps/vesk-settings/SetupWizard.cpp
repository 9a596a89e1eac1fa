#include "apps/vesk-settings/SetupWizard.hpp"

#include "apps/vesk-settings/StepPages.hpp"

namespace vesk::settings {

SetupWizard::SetupWizard(Applier& applier, const LoginPlaces& login, QWidget* parent)
    : QWizard(parent) {
  setWindowTitle("Set up Vesk");
  // Summaries hold text from veskctl's report: never read as markup.
  setTitleFormat(Qt::PlainText);
  setSubTitleFormat(Qt::PlainText);
  setOption(QWizard::NoCancelButton);  // Finish leaves at any page; nothing waits to be undone
  pages_ = {new MachinePage(applier),
            new FoldersPage(applier),
            new PairPage(applier),
            new RepositoriesPage(applier),
            new RunsPage(applier),
            new ModelsPage(applier),
            new LoginPage(applier, login.autostart, login.launcher, login.tray)};
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    pages_[i]->setFinalPage(true);  // Finish is there on every page, not only the last
    setPage(static_cast<int>(i), pages_[i]);
  }
  setStartId(0);
  resize(720, 560);
}

void SetupWizard::openStep(int number) {
  int id = std::clamp(number, 1, 7) - 1;
  if (!isVisible() || !visitedIds().contains(id)) {
    restart();
    while (currentId() < id && currentId() >= 0) next();
  } else {
    while (currentId() > id) back();
  }
  show();
  raise();
  activateWindow();
}

void SetupWizard::refresh() {
  for (StepPage* page : pages_) page->refresh();
}

StepPage* SetupWizard::stepPage(int number) const {
  if (number < 1 || number > static_cast<int>(pages_.size())) return nullptr;
  return pages_[static_cast<std::size_t>(number - 1)];
}

}  // namespace vesk::settings
