#include "dataareasentline.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

#include "grouptitle.h"

namespace quillon {

void ShowControlText(QWidget* control, const QString& text) {
    if (auto* group = qobject_cast<QGroupBox*>(control))
        uikit::SetGroupTitle(group, text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
}

QString ControlText(const QWidget* control) {
    if (auto* group = qobject_cast<const QGroupBox*>(control))
        return uikit::GroupTitle(group);
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    return {};
}

DataAreaSentLine::DataAreaSentLine(AreaKind anyAreaOfThePage, QWidget* control)
    : m_format(AreaValues(anyAreaOfThePage).sentFormat), m_control(control) {}

void DataAreaSentLine::Add(int target, qint64 count) {
    m_totals.at(static_cast<std::size_t>(target)) += count;
    ShowControlText(m_control, Text());
}

void DataAreaSentLine::Reset() {
    m_totals = {};
    ShowControlText(m_control, Text());
}

QString DataAreaSentLine::Text() const {
    return QString::fromStdString(FormatCounts(m_format, {m_totals[0], m_totals[1]}));
}

}  // namespace quillon
