#pragma once

// The seven pages of the setup wizard, one class a step.

#include <QStringList>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "apps/vesk-settings/StepPage.hpp"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace vesk::settings {

class ChecksView;

// 1: the doctor's checks of this computer, and "Check again".
class MachinePage : public StepPage {
  Q_OBJECT
 public:
  explicit MachinePage(Applier& applier);
  void refresh() override;

 private:
  ChecksView* checks_;
};

// 2: the folders searched for clones, each ticked or not, and one more added by choosing it.
class FoldersPage : public StepPage {
  Q_OBJECT
 public:
  explicit FoldersPage(Applier& applier);
  void refresh() override;

 private:
  void addFolder();
  QListWidget* folders_;
  QLabel* addProblem_;
};

// 3: the pairing line, its verdict as it is typed, "Pair", and the paired apps.
class PairPage : public StepPage {
  Q_OBJECT
 public:
  explicit PairPage(Applier& applier);
  void refresh() override;
  [[nodiscard]] QLineEdit* line() const { return line_; }

 protected:
  // Enter in the pairing field pairs, rather than going on to the next page.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* line_;
  QLabel* verdict_;
  QPushButton* pair_;
  QLabel* outcome_;
  QLabel* paired_;
};

// 4: per paired app, the repositories it may run in, each a check box.
class RepositoriesPage : public StepPage {
  Q_OBJECT
 public:
  explicit RepositoriesPage(Applier& applier);
  void refresh() override;

 private:
  QVBoxLayout* apps_;
  QLabel* large_;
  QLabel* none_;
  std::map<std::string, std::vector<std::string>> built_{};  // what the boxes show
  std::vector<std::pair<std::string, QCheckBox*>> boxes_{};   // domain, box (repository in data)
};

// 5: how runs open and the permission mode, as radio buttons with what each means.
class RunsPage : public StepPage {
  Q_OBJECT
 public:
  explicit RunsPage(Applier& applier);
  void refresh() override;

 private:
  QVBoxLayout* runs_;
  QVBoxLayout* modes_;
  QButtonGroup* runGroup_;
  QButtonGroup* modeGroup_;
  std::vector<std::string> builtRuns_{};
  std::vector<std::string> builtModes_{};
};

// 6: per agent tool, its model and, where it has levels, its effort.
class ModelsPage : public StepPage {
  Q_OBJECT
 public:
  explicit ModelsPage(Applier& applier);
  void refresh() override;

 private:
  struct Row {
    AgentTool tool = AgentTool::claude;
    QComboBox* model = nullptr;
    QLabel* effortLabel = nullptr;
    QComboBox* effort = nullptr;
  };
  QFormLayout* form_;
  QLabel* none_;
  std::vector<Row> rows_{};
};

// 7: start at login, as a switch.
class LoginPage : public StepPage {
  Q_OBJECT
 public:
  // `autostart` is the XDG autostart folder; `launcher` and `tray` the programs its entries
  // start.
  LoginPage(Applier& applier, std::filesystem::path autostart, std::filesystem::path launcher,
            std::filesystem::path tray);
  void refresh() override;

 private:
  QCheckBox* login_;
  QLabel* byTool_;  // shown while the control tool's own entry is what starts the listener
  QLabel* outcome_;
  std::filesystem::path autostart_;
  std::filesystem::path launcher_;
  std::filesystem::path tray_;
};

}  // namespace vesk::settings
