/*
 * Shows either the commands about to run or the outcome of those that ran, with one button to
 * start them. The box runs nothing itself: a click is passed on as applyClicked, and the page
 * calls present again with the new state. All display state comes in through present, so it can be
 * called as often as the model changes.
 */
#include "apps/vesk-settings/CommandsBox.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "apps/vesk-settings/Texts.hpp"

namespace vesk::settings {

CommandsBox::CommandsBox(const QString& listLabel, const QString& applyLabel, QWidget* parent)
    : QWidget(parent),
      list_(new QListWidget),
      apply_(new QPushButton(applyLabel)),
      busy_(new QProgressBar) {
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setWordWrap(true);
  busy_->setRange(0, 0);  // no end known: it only shows that something runs
  busy_->setTextVisible(false);
  busy_->setAccessibleName("Running veskctl");
  busy_->setVisible(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(apply_);
  buttons->addWidget(busy_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(labelFor(listLabel, list_));
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
  connect(apply_, &QPushButton::clicked, this, &CommandsBox::applyClicked);
}

// Also used by the settings pages for their result labels. A skipped command gets words as well as
// its mark, since "–" alone is easily missed.
QString runRow(const app::CommandRun& run) {
  QString mark;
  switch (run.state) {
    case app::CommandRun::State::waiting:
      mark = "·";
      break;
    case app::CommandRun::State::running:
      mark = "…";
      break;
    case app::CommandRun::State::done:
      mark = "✓";
      break;
    case app::CommandRun::State::failed:
      mark = "✕";
      break;
    case app::CommandRun::State::skipped:
      mark = "–";
      break;
  }
  QString row = mark + " " + fromUtf8(run.command.typed());
  if (run.state == app::CommandRun::State::skipped) row += "  (not run)";
  return row;
}

void CommandsBox::present(const std::vector<app::ToolCommand>& listed,
                          const std::vector<app::CommandRun>* ran, bool busy) {
  QStringList rows;
  // An empty list of runs counts like none, so the commands still to be run are shown. Otherwise
  // each run's output follows it as indented rows of its own.
  if (ran != nullptr && !ran->empty()) {
    for (const app::CommandRun& run : *ran) {
      rows << runRow(run);
      for (const std::string& line : run.said) rows << "      " + fromUtf8(line);
    }
  } else {
    for (const app::ToolCommand& command : listed) rows << fromUtf8(command.typed());
    if (rows.isEmpty()) rows << "Nothing to apply: veskctl holds these choices already.";
  }
  // Rewritten only when it changed, so that the selection and scroll stay where they are.
  QStringList now;
  // The rows on screen are the only record of what was shown last; comparing them with the new
  // text needs no second copy.
  for (int i = 0; i < list_->count(); ++i) now << list_->item(i)->text();
  if (now != rows) {
    list_->clear();
    list_->addItems(rows);
  }
  // Depends on `listed` even while `ran` is on show: after an apply that leaves nothing to do, the
  // results stay visible and the button is off.
  apply_->setEnabled(!busy && !listed.empty());
  busy_->setVisible(busy);
}

}  // namespace vesk::settings
