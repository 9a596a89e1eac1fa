#pragma once

#include <QWizard>
#include <filesystem>
#include <vector>

#include "apps/VeskApp/Autostart.hpp"
#include "apps/vesk-settings/Applier.hpp"

namespace vesk::settings {

class StepPage;

using LoginPlaces = app::Autostart::Places;

// The setup wizard: the seven steps as pages, each titled with its step's title and showing
// the step's summary. It can be left at any page.
class SetupWizard : public QWizard {
  Q_OBJECT

 public:
  SetupWizard(Applier& applier, const LoginPlaces& login, QWidget* parent = nullptr);

  // Shows step `number` (1-7), from the first page on so that Back leads through the others.
  void openStep(int number);
  // Shows what the model holds now on every page.
  void refresh();

  [[nodiscard]] StepPage* stepPage(int number) const;

 private:
  std::vector<StepPage*> pages_{};
};

}  // namespace vesk::settings
