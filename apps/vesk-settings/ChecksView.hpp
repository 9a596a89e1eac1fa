#pragma once

#include <QTreeWidget>
#include <vector>

#include "VeskKit/SetupInfo.hpp"

namespace vesk::settings {

// The doctor's checks: each with its level (an icon and a word, so that it is not told by
// colour alone), what was tested, the detail and the fix.
class ChecksView : public QTreeWidget {
  Q_OBJECT

 public:
  explicit ChecksView(QWidget* parent = nullptr);

  // Shows `checks`, in order; `none` when there are none.
  void present(const std::vector<SetupInfo::Check>& checks, const QString& none);

 private:
  // `item`, its empty cells named for assistive technology after their column ("No fix").
  QTreeWidgetItem* namedCells(QTreeWidgetItem* item) const;
};

// "Fails", "Look at", "Fine", "Note".
[[nodiscard]] QString levelWord(SetupInfo::Level level);

}  // namespace vesk::settings
