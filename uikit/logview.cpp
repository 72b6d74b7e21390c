#include "logview.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include "opaquepaint.h"

namespace uikit {

LogView::LogView(QPlainTextEdit* edit, int maxLines, QObject* parent)
    : QObject(parent), m_edit(edit), m_timer(new QTimer(this)), m_maxBlocks(maxLines + 1) {
    // The lines beyond the last ones go in the same edit as the new ones (see Flush); the edit's own
    // block limit would lay out the first line anew with every batch to find them.
    m_edit->setUndoRedoEnabled(false);
    RepaintWithoutParents(m_edit->verticalScrollBar());
    // Log lines are laid out glyph by glyph, without kerning or ligatures (scripts that need shaping
    // still get it).
    QFont font = m_edit->font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    m_edit->setFont(font);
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
    // One edit: nothing is laid out before the lines are in and the oldest are gone.
    QTextDocument* document = m_edit->document();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.setPosition(document->characterCount() - 1);
    cursor.insertText(text);
    const int excess = document->blockCount() - m_maxBlocks;  // the block after the last line break is empty
    if (excess > 0) {
        cursor.setPosition(0);
        cursor.setPosition(document->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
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
