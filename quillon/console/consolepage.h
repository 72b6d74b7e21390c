#pragma once

#include <QPixmap>
#include <QString>

class QLabel;
class QPlainTextEdit;

namespace quillon {

/// Pieces every console page shows the same way.

/// The transport state icons of a page's state control.
struct StateIcons {
    static constexpr int kClosedIcon = 161;
    static constexpr int kOpenIcon = 163;
};

/// The transport state icon: 161 closed (grey), 163 open (green).
QPixmap StateIcon(int icon);
/// Shows the open or closed icon in a state control; the icon's number.
int ShowStateIcon(QLabel* control, bool open);

/// A send area's text with every line ended by CR LF, as the other side gets it.
QString SendAreaText(const QPlainTextEdit* edit);
/// Shows a text with CR LF line ends in a send area.
void SetSendAreaText(QPlainTextEdit* edit, QString text);

}  // namespace quillon
