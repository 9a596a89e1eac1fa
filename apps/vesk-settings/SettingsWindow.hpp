#pragma once

#include <QWidget>
#include <filesystem>
#include <optional>
#include <vector>

#include "apps/vesk-settings/Applier.hpp"

class QLabel;
class QProgressBar;
class QTabWidget;

namespace vesk::settings {

class SettingsPage;

// The Settings window: General, Apps, Tools, Health and Command line, as tabs, with a busy
// indicator while veskctl runs and why a report is missing when one is.
class SettingsWindow : public QWidget {
  Q_OBJECT

 public:
  SettingsWindow(Applier& applier,
                 QWidget* parent = nullptr);

  void openPage();
  void refresh();
  [[nodiscard]] QTabWidget* tabs() const { return tabs_; }

 private:
  Applier& applier_;
  QTabWidget* tabs_;
  QLabel* problem_;
  QProgressBar* busy_;
  std::vector<SettingsPage*> pages_{};
};

}  // namespace vesk::settings
