/*
 * Builds one model and the two windows that show it, then asks the model for setup, status and
 * doctor reports. The model calls changed(), which refreshes whichever windows exist; open() picks
 * the window for a page number.
 */
#include "apps/vesk-settings/Windows.hpp"

#include "apps/vesk-settings/SettingsWindow.hpp"

namespace vesk::settings {

Windows::Windows(const Setup& setup, QObject* parent)
    : QObject(parent),
      post_(this),
      model_(std::make_unique<app::SetupModel>(app::SetupModel::Options{
          .tool = setup.tool,
          .missingTool = setup.missingTool,
          .locate = setup.locate,
          .home = setup.home,
          .post = post_.post(),
          .changed = [this] { changed(); },
          .reportLimit = setup.reportLimit,
          .commandLimit = setup.commandLimit})),
      applier_(*model_),
      wizard_(std::make_unique<SetupWizard>(applier_, setup.login)),
      settings_(std::make_unique<SettingsWindow>(applier_)) {
  // Both windows exist from here on, so this first refresh reaches them before the asks below are
  // made.
  changed();
  model_->askSetup();
  model_->askStatus();
  model_->askDoctor();
}

Windows::~Windows() = default;

void Windows::open(int page) {
  if (page == 0) settings_->openPage();
  else wizard_->openStep(page);
}

void Windows::changed() {
  // Called by the model from its constructor's first asks on: the windows may not be there.
  if (wizard_) wizard_->refresh();
  if (settings_) settings_->refresh();
}

}  // namespace vesk::settings
