#pragma once

#include <array>

#include <QString>
#include <QtGlobal>

#include "dataareavalues.h"

class QWidget;

namespace quillon {

/// Shows a line in a status control: the title of a group box, the text of a label or button.
void ShowControlText(QWidget* control, const QString& text);
/// The text ShowControlText last put in the control.
QString ControlText(const QWidget* control);

/// The sent-bytes line of a page: one total, or one per send target on pages with two.
class DataAreaSentLine {
public:
    /// The line of the page that has the given area, shown in control.
    DataAreaSentLine(AreaKind anyAreaOfThePage, QWidget* control);

    /// Adds count to the target's total (0, or 1 for the page's second target) and shows the line.
    void Add(int target, qint64 count);
    /// The counter reset: all totals 0 and the reset text.
    void Reset();
    qint64 Total(int target) const { return m_totals.at(static_cast<std::size_t>(target)); }
    QString Text() const;

private:
    const char* m_format;
    QWidget* m_control;
    std::array<qint64, 2> m_totals{};
};

}  // namespace quillon
