/*
 * Fills a flat four-column table with the doctor's checks, one row each. present rebuilds all rows
 * on every call, and passes each through namedCells before adding it, so that no cell is silent to
 * a screen reader. The level is given twice, by levelIcon and by levelWord, which must both know
 * every level.
 */
#include "apps/vesk-settings/ChecksView.hpp"

#include <QApplication>
#include <QHeaderView>
#include <QIcon>
#include <QStyle>

#include "apps/vesk-settings/Texts.hpp"

namespace vesk::settings {
namespace {

// The desktop theme's icon for the level, else the style's own.
QIcon levelIcon(SetupInfo::Level level) {
  QStyle* style = QApplication::style();
  switch (level) {
    case SetupInfo::Level::ok:
      return QIcon::fromTheme("emblem-ok-symbolic", style->standardIcon(QStyle::SP_DialogApplyButton));
    case SetupInfo::Level::warn:
      return QIcon::fromTheme("dialog-warning", style->standardIcon(QStyle::SP_MessageBoxWarning));
    case SetupInfo::Level::fail:
      return QIcon::fromTheme("dialog-error", style->standardIcon(QStyle::SP_MessageBoxCritical));
    case SetupInfo::Level::info:
      return QIcon::fromTheme("dialog-information",
                              style->standardIcon(QStyle::SP_MessageBoxInformation));
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new level is left out.
  return {};
}

}  // namespace

// Takes the names from the header, so the labels must be set before the first row is made. An
// empty Detail cell becomes "No detail"; the visible text stays empty.
QTreeWidgetItem* ChecksView::namedCells(QTreeWidgetItem* item) const {
  // A screen reader says nothing for an empty cell that takes the focus: it says "No fix".
  for (int column = 0; column < columnCount(); ++column)
    if (item->text(column).isEmpty())
      item->setData(column, Qt::AccessibleTextRole, "No " + headerItem()->text(column).toLower());
  return item;
}

QString levelWord(SetupInfo::Level level) {
  switch (level) {
    case SetupInfo::Level::ok:
      return "Fine";
    case SetupInfo::Level::warn:
      return "Look at";
    case SetupInfo::Level::fail:
      return "Fails";
    case SetupInfo::Level::info:
      return "Note";
  }
  return {};
}

ChecksView::ChecksView(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(4);
  setHeaderLabels({"Level", "Check", "Detail", "Fix"});
  setRootIsDecorated(false);
  setWordWrap(true);
  // Wrapped details and fixes make rows of different heights, so the view must measure each row.
  setUniformRowHeights(false);
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  header()->setStretchLastSection(true);
}

void ChecksView::present(const std::vector<SetupInfo::Check>& checks, const QString& none) {
  clear();
  if (checks.empty()) {
    // The message stands in the Check column; the three cells around it are empty and get their
    // "No …" names.
    addTopLevelItem(namedCells(new QTreeWidgetItem(QStringList{"", none})));
    return;
  }
  for (const SetupInfo::Check& check : checks) {
    // An absent detail or fix becomes an empty cell here, which namedCells then names.
    auto* item = new QTreeWidgetItem(QStringList{levelWord(check.level), shown(check.what),
                                                 shown(check.detail.value_or("")),
                                                 shown(check.fix.value_or(""))});
    item->setIcon(0, levelIcon(check.level));
    addTopLevelItem(namedCells(item));
  }
}

}  // namespace vesk::settings
