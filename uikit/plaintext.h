#pragma once

#include <QString>

class QLabel;
class QTreeWidgetItem;
class QWidget;

namespace uikit {

// Text from outside the program (names and strings of devices, peers' addresses, file names,
// servers' texts, board data) is shown as it stands: never read as markup.

/// Shows text in a label as plain text.
void ShowPlainText(QLabel* label, const QString& text);

/// A tool tip that shows text as it stands: Qt would render a tip that looks like markup as
/// markup, so such a text is escaped into markup that shows it literally.
QString PlainToolTip(const QString& text);

/// Gives the control, or a cell of a tree row, a tool tip that shows text as it stands.
void SetPlainToolTip(QWidget* control, const QString& text);
void SetPlainToolTip(QTreeWidgetItem* row, int column, const QString& text);

}  // namespace uikit
