#include "dataareaframe.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "dataarea.h"
#include "dataareacontinuous.h"
#include "messagebox.h"

namespace quillon {

FrameBreakSwitch::FrameBreakSwitch(QCheckBox* box, QLineEdit* intervalEdit, std::vector<DataArea*> areas,
                                   QObject* parent)
    : QObject(parent), m_box(box), m_edit(intervalEdit), m_areas(std::move(areas)) {
    m_edit->setMaxLength(kIntervalChars);
    m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_edit));
    m_edit->setText(QString::number(kStartIntervalMs));
    connect(m_box, &QCheckBox::toggled, this, &FrameBreakSwitch::OnBoxToggled);
    connect(m_edit, &QLineEdit::textChanged, this, &FrameBreakSwitch::OnIntervalChanged);
    Apply();
}

void FrameBreakSwitch::OnBoxToggled() {
    if (m_edit->text().trimmed().isEmpty()) {
        if (m_box->isChecked()) {
            const QSignalBlocker quiet(m_box);
            m_box->setChecked(false);
            uikit::ShowMessage(m_box->window(), QStringLiteral("帧换行时间不能为空！"));
        }
        m_on = false;
    } else {
        m_intervalMs = IntervalOf(m_edit);
        m_on = m_box->isChecked();
    }
    Apply();
}

void FrameBreakSwitch::OnIntervalChanged() {
    m_intervalMs = IntervalOf(m_edit);
    Apply();
}

void FrameBreakSwitch::Apply() {
    for (DataArea* area : m_areas)
        area->SetFrameBreak(m_on, m_intervalMs);
}

}  // namespace quillon
