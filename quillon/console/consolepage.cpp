/*
 * Draws the round lamp that shows a transport's state and converts send text between the CR LF
 * line ends used for sending and the LF that a plain text edit holds.
 */
#include "consolepage.h"

#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>

namespace quillon {

QPixmap StateIcon(int icon) {
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 1));
    // Only kOpenIcon gives green; any other number draws the grey closed disc.
    painter.setBrush(icon == StateIcons::kOpenIcon ? QColor(0, 200, 60) : QColor(120, 120, 120));
    painter.drawEllipse(QRectF(2.5, 2.5, 15, 15));
    return pixmap;
}

int ShowStateIcon(QLabel* control, bool open) {
    const int icon = open ? StateIcons::kOpenIcon : StateIcons::kClosedIcon;
    control->setPixmap(StateIcon(icon));
    return icon;
}

QString SendAreaText(const QPlainTextEdit* edit) {
    QString text = edit->toPlainText();
    // toPlainText separates lines with LF alone, so no existing CR is doubled: "a\nb" becomes
    // "a\r\nb".
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

void SetSendAreaText(QPlainTextEdit* edit, QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    edit->setPlainText(text);
}

}  // namespace quillon
