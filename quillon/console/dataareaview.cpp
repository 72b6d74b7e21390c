#include "dataareaview.h"

#include <algorithm>

#include <QEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>

namespace quillon {

DataAreaView::DataAreaView(QPlainTextEdit* edit, QObject* parent)
    : QObject(parent), m_edit(edit), m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &DataAreaView::Flush);
    m_edit->viewport()->installEventFilter(this);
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
        m_split = false;
    } else if (!m_pending.isEmpty()) {
        // Placed by position: moving a cursor "to the end" first lays out the block it starts in.
        QTextCursor cursor(m_edit->document());
        cursor.setPosition(m_edit->document()->characterCount() - 1);
        cursor.insertText(ShownForm(m_pending));
    } else {
        return;
    }
    m_reset = false;
    m_pending.clear();
    SplitLastParagraph();
    m_edit->moveCursor(QTextCursor::End);
    m_edit->ensureCursorVisible();
}

QString DataAreaView::ShownForm(const QString& text) {
    QString shown = text;
    shown.remove(QLatin1Char('\r'));
    shown.remove(QChar(0));
    return shown;
}

QString DataAreaView::EditText(const QTextDocument* document, int from, int to) {
    QString text;
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (block.position() > from && block.userState() != kContinuedLine)
            text += QLatin1Char('\n');
        const int start = std::max(from - block.position(), 0);
        const int end = std::min(to - block.position(), block.length() - 1);
        if (end > start)
            text += block.text().mid(start, end - start);
    }
    return text;
}

QString DataAreaView::EditText(const QPlainTextEdit* edit) {
    const QTextDocument* document = edit->document();
    return EditText(document, 0, document->characterCount() - 1);
}

bool DataAreaView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit->viewport() && event->type() == QEvent::Resize && m_split && !m_joining) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width())
            JoinContinuedLines();
    }
    return false;
}

void DataAreaView::Schedule() {
    if (m_timer->isActive())
        return;
    const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : kRepaintMs;
    m_timer->start(static_cast<int>(std::clamp<qint64>(kRepaintMs - since, 0, kRepaintMs)));
}

void DataAreaView::SplitLastParagraph() {
    QTextDocument* document = m_edit->document();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout());
    if (!layout || m_edit->lineWrapMode() == QPlainTextEdit::NoWrap)
        return;
    QTextBlock last = document->lastBlock();
    layout->ensureBlockLayout(last);
    const QTextLayout* lines = last.layout();
    if (!lines || lines->lineCount() < 2)
        return;
    // Cut where the last wrapped line starts: the lines before it keep exactly their breaks.
    const int state = last.userState();
    QTextCursor cursor(document);
    cursor.setPosition(last.position() + lines->lineAt(lines->lineCount() - 1).textStart());
    cursor.insertBlock();
    QTextBlock tail = document->lastBlock();
    QTextBlock head = tail.previous();
    head.setUserState(state);
    tail.setUserState(kContinuedLine);
    // Laid out now, so the line count is right before the edit scrolls to the end.
    layout->ensureBlockLayout(head);
    m_split = true;
}

void DataAreaView::JoinContinuedLines() {
    m_joining = true;
    QTextDocument* document = m_edit->document();
    QScrollBar* bar = m_edit->verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    QTextCursor top = m_edit->cursorForPosition(QPoint(0, 0));  // follows the edit

    QList<int> breaks;  // the separators before continued blocks, last first
    for (QTextBlock block = document->lastBlock(); block.isValid(); block = block.previous()) {
        if (block.userState() == kContinuedLine)
            breaks.append(block.position() - 1);
    }
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (int position : breaks) {
        cursor.setPosition(position);
        cursor.deleteChar();
    }
    cursor.endEditBlock();
    auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document->documentLayout());
    for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
        block.setUserState(-1);
        if (layout)
            layout->ensureBlockLayout(block);
    }
    m_split = false;

    // The same line stays at the top, or the end in view.
    if (atEnd) {
        bar->setValue(bar->maximum());
    } else if (const QTextBlock block = top.block(); block.isValid() && block.layout()) {
        const QTextLine line = block.layout()->lineForTextPosition(top.positionInBlock());
        bar->setValue(block.firstLineNumber() + (line.isValid() ? line.lineNumber() : 0));
    }
    m_joining = false;
}

}  // namespace quillon
