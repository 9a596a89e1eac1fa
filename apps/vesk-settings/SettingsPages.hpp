#pragma once

// The pages of the Settings window. Each setting applies when its value is committed and shows
// what came of it beside it.

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "VeskKit/SettingsChange.hpp"
#include "apps/vesk-settings/Applier.hpp"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QProcess;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace vesk::settings {

class ChecksView;

// A page of the Settings window.
class SettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsPage(Applier& applier, QWidget* parent = nullptr);
  // Shows what the model holds now; called after every change of it.
  virtual void refresh() = 0;

 protected:
  [[nodiscard]] app::SetupModel& model() const { return applier_.model(); }
  // Applies `change` for `control`, whose result label (resultLabel) says what came of it.
  void change(QWidget* control, const SettingsChange& change);
  // Brings each result label up to date with what came of its control's change.
  void showResults();
  // A new label to put beside `control`, for what came of its changes.
  QLabel* resultLabel(QWidget* control);

  Applier& applier_;

 private:
  // control → its result label; a label goes with its row when a page is built again
  std::map<QWidget*, QPointer<QLabel>> results_{};
  std::map<QWidget*, QString> refused_{};  // control → why its last change ran nothing
};

// "Runs at once", "Stop a run after", "Prune history older than" (asks first).
class GeneralPage : public SettingsPage {
  Q_OBJECT
 public:
  explicit GeneralPage(Applier& applier);
  void refresh() override;

 private:
  QSpinBox* runs_;
  QSpinBox* stopAfter_;
  QSpinBox* pruneDays_;
  QPushButton* prune_;
};

// Each paired app: its connection sentence, the repositories it may run in, "Forget…".
class AppsPage : public SettingsPage {
  Q_OBJECT
 public:
  explicit AppsPage(Applier& applier);
  void refresh() override;

 private:
  QVBoxLayout* apps_;
  QLabel* none_;
  std::vector<std::string> built_{};  // domain and repositories of each box, one line each
  std::vector<std::pair<std::string, QWidget*>> rows_{};  // domain → its box
};

// The allowed tools, trusting codex worktrees, and the models.
class ToolsPage : public SettingsPage {
  Q_OBJECT
 public:
  explicit ToolsPage(Applier& applier);
  void refresh() override;

 private:
  QListWidget* allowed_;
  QPushButton* remove_;
  QLineEdit* tool_;
  QPushButton* add_;
  QCheckBox* trust_;
  QFormLayout* models_;
  std::vector<AgentTool> builtTools_{};
  std::vector<std::pair<AgentTool, QComboBox*>> modelBoxes_{};
  std::vector<std::pair<AgentTool, QComboBox*>> effortBoxes_{};
};

// The doctor's report, with "Check again".
class HealthPage : public SettingsPage {
  Q_OBJECT
 public:
  explicit HealthPage(Applier& applier);
  void refresh() override;

 private:
  ChecksView* machine_;
  ChecksView* vesk_;
  QLabel* problem_;
};

// The terminal commands veskctl and vesk: their state, the command that installs them, and
// "Install…", which runs it through pkexec where polkit is present.
class CommandLinePage : public SettingsPage {
  Q_OBJECT
 public:
  // `folder`: where the links go. They should point at the veskctl the model last found.
  CommandLinePage(Applier& applier, std::filesystem::path folder);
  void refresh() override;

 private:
  void install();
  [[nodiscard]] std::optional<std::filesystem::path> target() const;
  std::filesystem::path folder_;
  QLabel* state_;
  QLineEdit* command_;
  QPushButton* copy_;
  QPushButton* install_;
  QLabel* result_;
  QProcess* running_ = nullptr;
};

// The program that asks for the administrator's password on the desktop (pkexec), or "" when
// polkit is not here.
[[nodiscard]] QString elevator();

}  // namespace vesk::settings
