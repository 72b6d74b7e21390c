#include "dataareacontinuous.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "numberedtimers.h"

namespace quillon {

ContinuousSend::ContinuousSend(QCheckBox* box, QLineEdit* intervalEdit, uikit::NumberedTimers* timers, int timerId,
                               QObject* parent)
    : QObject(parent), m_box(box), m_edit(intervalEdit), m_timers(timers), m_timerId(timerId) {
    m_edit->setMaxLength(kIntervalChars);
    m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_edit));
    m_edit->setText(QString::number(kStartIntervalMs));
    connect(m_box, &QCheckBox::toggled, this, &ContinuousSend::OnBoxToggled);
    connect(m_edit, &QLineEdit::textChanged, this, &ContinuousSend::OnIntervalChanged);
}

void ContinuousSend::SetTransportOpen(bool open) {
    m_open = open;
    // A send still under way on a transport that closed is never reported: start afresh.
    m_sendAllowed = true;
    if (open && m_box->isChecked())
        m_timers->Set(m_timerId, m_intervalMs);
    else
        m_timers->Kill(m_timerId);
}

void ContinuousSend::OnBoxToggled() {
    if (!m_open) {
        const QSignalBlocker quiet(m_box);
        m_box->setChecked(false);
        return;
    }
    if (m_box->isChecked())
        m_timers->Set(m_timerId, m_intervalMs);
    else
        m_timers->Kill(m_timerId);
}

void ContinuousSend::OnIntervalChanged() {
    // Read only while sending continuously; otherwise the last interval read stays in force.
    if (!m_open || !m_box->isChecked())
        return;
    m_intervalMs = IntervalOf(m_edit);
    m_timers->Set(m_timerId, m_intervalMs);
}

void ContinuousSend::OnTimer() {
    if (m_sendAllowed)
        emit sendNow();
}

int IntervalOf(const QLineEdit* edit) {
    const QString text = edit->text().trimmed();
    return text.isEmpty() ? 1 : text.toInt();
}

}  // namespace quillon
