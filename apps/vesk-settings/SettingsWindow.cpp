/*
 * Builds the window's five pages as tabs and passes each change of the model on to them. refresh()
 * reads the model through the Applier, sets the problem line and the busy bar, then has every page
 * redraw itself. Nothing here watches the model, so refresh() has to be called from outside after
 * a change.
 */
#include "apps/vesk-settings/SettingsWindow.hpp"

#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "VeskKit/CommandLink.hpp"
#include "apps/vesk-settings/SettingsPages.hpp"
#include "apps/vesk-settings/Texts.hpp"

namespace vesk::settings {

SettingsWindow::SettingsWindow(Applier& applier, QWidget* parent)
    : QWidget(parent),
      applier_(applier),
      tabs_(new QTabWidget),
      problem_(note()),
      busy_(new QProgressBar) {
  setWindowTitle("Vesk Settings");
  pages_ = {new GeneralPage(applier), new AppsPage(applier), new ToolsPage(applier),
            new HealthPage(applier),
            new CommandLinePage(applier, std::filesystem::path(CommandLink::directory))};
  // The tabs' mnemonics are Alt+1 to Alt+5 in effect: a letter would clash with the pages'.
  const char* names[] = {"General", "Apps", "Tools", "Health", "Command line"};
  // names and pages_ are matched by index, so a page added to one needs its name at the same place
  // in the other.
  for (std::size_t i = 0; i < pages_.size(); ++i) tabs_->addTab(pages_[i], names[i]);
  tabs_->setAccessibleName("Settings pages");
  // A range of 0 to 0 makes the bar move without showing a percentage.
  busy_->setRange(0, 0);
  busy_->setTextVisible(false);
  busy_->setAccessibleName("Running veskctl");
  busy_->setVisible(false);
  problem_->setVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(problem_);
  layout->addWidget(tabs_, 1);
  layout->addWidget(busy_);
  resize(720, 560);
}

void SettingsWindow::openPage() {
  show();
  raise();
  activateWindow();
}

void SettingsWindow::refresh() {
  const app::SetupModel& model = applier_.model();
  problem_->setText(fromUtf8(model.status().problem));
  problem_->setVisible(!model.status().problem.empty());
  busy_->setVisible(model.busy() || model.status().asking || model.doctor().asking);
  for (SettingsPage* page : pages_) page->refresh();
}

}  // namespace vesk::settings
