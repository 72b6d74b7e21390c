#pragma once

#include <QPixmap>
#include <QString>

class QPlainTextEdit;

namespace quillon {

/// Pieces every console page shows the same way.

/// The transport state icon: 161 closed (grey), 163 open (green).
QPixmap StateIcon(int icon);

/// A send area's text with every line ended by CR LF, as the other side gets it.
QString SendAreaText(const QPlainTextEdit* edit);
/// Shows a text with CR LF line ends in a send area.
void SetSendAreaText(QPlainTextEdit* edit, QString text);

}  // namespace quillon
