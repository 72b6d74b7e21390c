#include "dataareaview.h"

#include <algorithm>

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>

namespace quillon {

DataAreaView::DataAreaView(QPlainTextEdit* edit, QObject* parent)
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
    if (m_reset) {
        m_edit->setPlainText(ShownForm(m_text));
    } else if (!m_pending.isEmpty()) {
        QTextCursor cursor(m_edit->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(ShownForm(m_pending));
    } else {
        return;
    }
    m_reset = false;
    m_pending.clear();
    m_edit->moveCursor(QTextCursor::End);
    m_edit->ensureCursorVisible();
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
    m_timer->start(static_cast<int>(std::clamp<qint64>(kRepaintMs - since, 0, kRepaintMs)));
}

}  // namespace quillon
