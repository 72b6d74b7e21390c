/*
 * Breaks tool tip text into lines by measuring it, then shows the result in place of the control's
 * own tip. Each paragraph is shortened from the front until what remains fits the width.
 */
#include "tooltip.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QStringList>
#include <QToolTip>
#include <QWidget>

namespace uikit {

QString WrapTip(const QString& text, int width) {
    // Measured in the font the tip is drawn with; another font would give lines of the wrong
    // width.
    const QFontMetrics metrics(QToolTip::font());
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString rest = paragraph;
        if (rest.endsWith(QLatin1Char('\r')))
            rest.chop(1);
        while (metrics.horizontalAdvance(rest) > width) {
            // The longest head that fits, at least one character, never half a surrogate pair.
            qsizetype fit = 1;
            while (fit < rest.size() && metrics.horizontalAdvance(rest.left(fit + 1)) <= width)
                ++fit;
            // A cut inside a pair moves back one character, or forward when the pair is all there
            // is, so the loop still advances.
            if (fit < rest.size() && rest.at(fit).isLowSurrogate())
                fit = fit > 1 ? fit - 1 : fit + 1;
            // A Latin word is not cut: the line ends at the blank before it.
            qsizetype cut = fit;
            const auto isWordChar = [](QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); };
            if (fit < rest.size() && isWordChar(rest.at(fit - 1)) && isWordChar(rest.at(fit))) {
                // If "one two th" is the longest head of "one two three", the blank at 7 ends the
                // line and is dropped from the next. A blank at 0 is not used, as it would leave
                // an empty line.
                const qsizetype blank = rest.lastIndexOf(QLatin1Char(' '), fit - 1);
                if (blank > 0)
                    cut = blank;
            }
            lines.append(rest.left(cut));
            rest = rest.mid(cut);
            if (rest.startsWith(QLatin1Char(' ')))
                rest.remove(0, 1);
        }
        lines.append(rest);
    }
    return lines.join(QLatin1Char('\n'));
}

bool ShowWrappedTip(QObject* watched, QEvent* event, int width) {
    if (event->type() != QEvent::ToolTip)
        return false;
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control || control->toolTip().isEmpty())
        return false;
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), WrapTip(control->toolTip(), width), control);
    return true;
}

}  // namespace uikit
