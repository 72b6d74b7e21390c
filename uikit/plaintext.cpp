#include "plaintext.h"

#include <QLabel>
#include <QTextDocument>
#include <QTreeWidgetItem>

namespace uikit {

void ShowPlainText(QLabel* label, const QString& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

QString PlainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    // Kept on its lines and unbroken, as a plain tip is shown.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

void SetPlainToolTip(QWidget* control, const QString& text) {
    control->setToolTip(PlainToolTip(text));
}

void SetPlainToolTip(QTreeWidgetItem* row, int column, const QString& text) {
    row->setToolTip(column, PlainToolTip(text));
}

}  // namespace uikit
