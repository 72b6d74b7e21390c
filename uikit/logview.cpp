#include "logview.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

#include "opaquepaint.h"

namespace uikit {

LogView::LogView(QPlainTextEdit* edit, int maxLines, QObject* parent)
    : QObject(parent), m_edit(edit), m_timer(new QTimer(this)) {
    m_edit->setMaximumBlockCount(maxLines + 1);  // the block after the last line break is empty
    RepaintWithoutParents(m_edit->verticalScrollBar());
    m_timer->setSingleShot(true);
    m_timer->setInterval(kBatchMs);
    connect(m_timer, &QTimer::timeout, this, &LogView::Flush);
}

void LogView::Append(const QString& text) {
    m_pending += text;
    if (!m_timer->isActive())
        m_timer->start();
}

void LogView::Flush() {
    m_timer->stop();
    if (m_pending.isEmpty())
        return;
    QString text;
    text.swap(m_pending);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor cursor(m_edit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
    if (m_flushHook)
        m_flushHook();
}

void LogView::Clear() {
    m_pending.clear();
    m_timer->stop();
    m_edit->clear();
}

QString LogView::Text() {
    Flush();
    QString text = m_edit->toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

}  // namespace uikit
