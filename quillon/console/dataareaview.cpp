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
    if (!m_reset && m_pending.isEmpty())
        return;
    QTextDocument* document = m_edit->document();
    // The new text replaces everything, or the last block's text, which it continues.
    int firstBlock = 0;
    QString text;
    if (m_reset) {
        text = ShownForm(m_text);
    } else {
        const QTextBlock last = document->lastBlock();
        firstBlock = last.blockNumber();
        text = last.text() + ShownForm(m_pending);
    }
    // The last paragraph goes in already cut into its shown lines, a block each: the edit then
    // knows its line count without laying it out, and lays out only the lines it shows.
    const qsizetype paragraph = text.lastIndexOf(QLatin1Char('\n')) + 1;
    const qsizetype lineBreaks = text.count(QLatin1Char('\n'));
    const QList<int> starts = WrapStarts(QStringView(text).mid(paragraph));
    for (auto start = starts.crbegin(); start != starts.crend(); ++start)
        text.insert(paragraph + *start, QLatin1Char('\n'));
    if (m_reset) {
        m_edit->setPlainText(text);
    } else {
        // Placed by position: moving a cursor "to the end" first lays out the block it starts in.
        QTextCursor cursor(document);
        cursor.setPosition(document->lastBlock().position());
        cursor.setPosition(document->characterCount() - 1, QTextCursor::KeepAnchor);
        cursor.insertText(text);
    }
    // The blocks after the first: one per line break, then the continued lines.
    QTextBlock block = document->findBlockByNumber(firstBlock);
    if (m_reset)
        block.setUserState(-1);
    qsizetype index = 0;
    for (block = block.next(); block.isValid(); block = block.next())
        block.setUserState(++index > lineBreaks ? kContinuedLine : -1);
    m_split = (m_split && !m_reset) || !starts.isEmpty();
    m_reset = false;
    m_pending.clear();
    m_edit->moveCursor(QTextCursor::End);
    m_edit->ensureCursorVisible();
}

QList<int> DataAreaView::WrapStarts(QStringView paragraph) const {
    QList<int> starts;
    const QTextDocument* document = m_edit->document();
    const auto* layout = qobject_cast<const QPlainTextDocumentLayout*>(document->documentLayout());
    if (!layout || m_edit->lineWrapMode() == QPlainTextEdit::NoWrap || paragraph.isEmpty())
        return starts;
    // As the edit lays out a block: its font, options and the viewport's width less the margins.
    const QTextOption option = document->defaultTextOption();
    const int viewportWidth = m_edit->viewport()->width();
    if (viewportWidth <= 0 || (option.flags() & QTextOption::AddSpaceForLineAndParagraphSeparators))
        return starts;
    const qreal width = viewportWidth - 2 * document->documentMargin();
    QTextLayout lines(paragraph.toString(), document->defaultFont(), layout->paintDevice());
    lines.setTextOption(option);
    lines.beginLayout();
    for (QTextLine line = lines.createLine(); line.isValid(); line = lines.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        if (line.textStart() > 0)
            starts.append(line.textStart());
    }
    lines.endLayout();
    return starts;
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
    if (watched == m_edit->viewport() && event->type() == QEvent::Resize && !m_joining) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width()) {
            const QScrollBar* bar = m_edit->verticalScrollBar();
            const bool atEnd = bar->value() >= bar->maximum();
            // The edit lays the text out for the new width when this event reaches it, after
            // this filter: from the end it is brought back to the end then.
            if (atEnd)
                KeepEndInView();
            if (m_split)
                JoinContinuedLines(!atEnd);
        }
    }
    return false;
}

void DataAreaView::KeepEndInView() {
    m_keepEnd = true;
    connect(m_edit->verticalScrollBar(), &QScrollBar::rangeChanged, this, &DataAreaView::OnRangeChanged,
            Qt::UniqueConnection);
    QTimer::singleShot(0, this, [this] { m_keepEnd = false; });
}

void DataAreaView::OnRangeChanged() {
    if (m_keepEnd)
        m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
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

void DataAreaView::JoinContinuedLines(bool keepTopLine) {
    m_joining = true;
    QTextDocument* document = m_edit->document();
    QScrollBar* bar = m_edit->verticalScrollBar();
    QTextCursor top;  // follows the edit
    if (keepTopLine)
        top = m_edit->cursorForPosition(QPoint(0, 0));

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
        if (layout && keepTopLine)
            layout->ensureBlockLayout(block);
    }
    m_split = false;

    // The same line stays at the top.
    if (const QTextBlock block = top.block(); keepTopLine && block.isValid() && block.layout()) {
        const QTextLine line = block.layout()->lineForTextPosition(top.positionInBlock());
        bar->setValue(block.firstLineNumber() + (line.isValid() ? line.lineNumber() : 0));
    }
    m_joining = false;
}

}  // namespace quillon
