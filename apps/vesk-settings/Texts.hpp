#pragma once

// Texts between the application layer (UTF-8, made visible there) and the widgets, and the one
// rule that ties a control to its label.

#include <QString>
#include <string>
#include <string_view>

class QLabel;
class QLayout;
class QWidget;

namespace vesk::settings {

// A UTF-8 text the application layer has made visible already.
[[nodiscard]] QString fromUtf8(std::string_view text);
[[nodiscard]] std::string toUtf8(const QString& text);

// A text from outside (a report's domain, path, detail) with its control characters made
// visible.
[[nodiscard]] QString shown(std::string_view text);

// The same for a button's or a group's text, where "&" would mark a mnemonic: it shows as
// written.
[[nodiscard]] QString shownOnButton(std::string_view text);

// A label for text from outside: plain text (never read as markup), wrapped.
QLabel* note(const QString& text = {});

// `label` without its mnemonic marks ("&Runs at once" → "Runs at once"; "&&" → "&").
[[nodiscard]] QString withoutMnemonic(const QString& label);

// A label for `control`: the label's mnemonic moves the focus to it, and the control's
// accessible name is the label's text, so what a screen reader says is what is seen.
QLabel* labelFor(const QString& label, QWidget* control);

// Gives `control` the accessible name of its visible `label` without the mnemonic mark.
void nameAfter(QWidget* control, const QString& label);

// Takes every item out of `layout`, its widgets deleted once control is back in the event loop
// (one of them may be sending the signal that asked for this).
void emptyLayout(QLayout* layout);

}  // namespace vesk::settings
