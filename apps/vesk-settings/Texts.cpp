/*
 * Turns UTF-8 text into widget text and ties labels to their controls. Outside text passes through
 * app::visible first, and for buttons its ampersands are doubled as well, so that Qt draws them
 * instead of taking a mnemonic.
 */
#include "apps/vesk-settings/Texts.hpp"

#include <QLabel>
#include <QLayout>
#include <QWidget>

#include "apps/VeskApp/Visible.hpp"

namespace vesk::settings {

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toUtf8(const QString& text) { return text.toStdString(); }

QString shown(std::string_view text) { return fromUtf8(app::visible(text)); }

QString shownOnButton(std::string_view text) { return shown(text).replace('&', "&&"); }

QLabel* note(const QString& text) {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setText(text);
  return label;
}

QString withoutMnemonic(const QString& label) {
  QString plain;
  plain.reserve(label.size());
  // Skips an ampersand and copies what follows unexamined: "A && &B" gives "A & B". One at the
  // very end stays.
  for (qsizetype i = 0; i < label.size(); ++i) {
    if (label[i] == u'&' && i + 1 < label.size()) ++i;
    plain += label[i];
  }
  return plain;
}

QLabel* labelFor(const QString& label, QWidget* control) {
  auto* text = new QLabel(label);
  text->setTextFormat(Qt::PlainText);
  text->setBuddy(control);
  nameAfter(control, label);
  return text;
}

void nameAfter(QWidget* control, const QString& label) {
  control->setAccessibleName(withoutMnemonic(label));
}

void emptyLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // Deletion waits for the event loop, so hiding keeps the widget from showing until then.
      widget->hide();
      widget->deleteLater();
    }
    // Deleting a layout leaves its widgets alive, so a nested one is emptied first.
    if (QLayout* inner = item->layout()) emptyLayout(inner);
    delete item;
  }
}

}  // namespace vesk::settings
