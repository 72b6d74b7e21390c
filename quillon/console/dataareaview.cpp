#include "dataareaview.h"

#include <algorithm>

#include <QTimer>

#include "menuedit.h"

namespace quillon {

DataAreaView::DataAreaView(CMenuEdit* edit, QObject* parent)
    : QObject(parent), m_edit(edit), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &DataAreaView::Flush);
}

void DataAreaView::Append(const QString& text) {
    if (text.isEmpty())
        return;
    m_text += text;
    if (!m_reset)
        m_pending += text;
    Schedule();
}

void DataAreaView::SetText(const QString& text) {
    m_text = text;
    m_pending.clear();
    m_reset = true;
    Schedule();
}

void DataAreaView::Flush() {
    m_timer->stop();
    m_sinceFlush.start();
    if (m_reset)
        m_edit->SetText(ShownForm(m_text));
    else if (!m_pending.isEmpty())
        m_edit->Append(ShownForm(m_pending));
    m_reset = false;
    m_pending.clear();
}

void DataAreaView::FlushIfDue() {
    if (m_timer->isActive() && m_timer->remainingTime() <= kTickSlackMs)
        Flush();
}

QString DataAreaView::ShownForm(const QString& text) {
    QString shown = text;
    shown.remove(QLatin1Char('\r'));
    shown.remove(QChar(0));
    return shown;
}

void DataAreaView::Schedule() {
    if (m_timer->isActive())
        return;
    const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : kRepaintMs;
    // Text taken on a page's 100 ms tick (a coarse timer, a few ms early or late) is shown with
    // that tick's repaint rather than a few ms later in a repaint of its own.
    const qint64 wait = kRepaintMs - since <= kTickSlackMs ? 0 : kRepaintMs - since;
    m_timer->start(static_cast<int>(std::clamp<qint64>(wait, 0, kRepaintMs)));
}

}  // namespace quillon
