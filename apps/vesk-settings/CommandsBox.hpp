#pragma once

#include <QWidget>
#include <vector>

#include "apps/VeskApp/ToolCommand.hpp"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace vesk::settings {

// The commands a page will run, listed as a person would type them, the button that runs them
// and what came of each: ✓, or ✕ with what the tool said. A busy indicator while they run.
class CommandsBox : public QWidget {
  Q_OBJECT

 public:
  // `listLabel` and `applyLabel` carry the page's mnemonics ("Co&mmands", "&Apply").
  CommandsBox(const QString& listLabel, const QString& applyLabel, QWidget* parent = nullptr);

  // Shows `ran` when given (what came of the apply this page started), else `listed`; `busy`
  // while an apply runs, which holds the button.
  void present(const std::vector<app::ToolCommand>& listed,
               const std::vector<app::CommandRun>* ran, bool busy);

  [[nodiscard]] QListWidget* list() const { return list_; }
  [[nodiscard]] QPushButton* applyButton() const { return apply_; }

 signals:
  void applyClicked();

 private:
  QListWidget* list_;
  QPushButton* apply_;
  QProgressBar* busy_;
};

// The row text of a command that ran: its mark ("✓", "✕", "…" while it runs, "–" when it was
// not run) and the command as typed.
[[nodiscard]] QString runRow(const app::CommandRun& run);

}  // namespace vesk::settings
