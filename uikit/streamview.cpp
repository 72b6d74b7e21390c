/*
 * Draws a read-only text that grows at its end, cut into lines by m_lines, with one scroll bar
 * step per line. SetText and Append change m_lines, put the cursor at the end and repaint; width
 * and font changes go through FollowWidth, which cuts the lines anew and sets the scroll range.
 * Painting, hit testing and scrolling derive from m_lineHeight and the scroll bar's value, so both
 * must be current before a position is computed. The selection is m_anchor and m_position,
 * character offsets into the whole text.
 */
#include "streamview.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include "batchscrollbar.h"
#include "opaquepaint.h"

namespace uikit {

namespace {

// Each tick scrolls one line, so a drag held outside the view moves about 20 lines a second.
constexpr int kDragScrollMs = 50;

// Lays out one line that m_lines has already cut. Without wrapping the whole text lands in a
// single QTextLine, which is why callers can use lineAt(0) and treat its columns as offsets from
// the start of the line. The option is taken by value, so the change of wrap mode stays here.
std::unique_ptr<QTextLayout> LaidOut(QStringView text, const QFont& font, QTextOption option) {
    option.setWrapMode(QTextOption::NoWrap);
    auto layout = std::make_unique<QTextLayout>(text.toString(), font);
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLeadingIncluded(true);
    layout->endLayout();
    return layout;
}

}  // namespace

// What assistive technology reads of the view: a read-only, multi-line text with its selection,
// as it read the plain text edit the view stands in for.
class StreamViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit StreamViewAccessible(StreamView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    // Qt offers the factory objects of other classes too; null leaves those to other factories.
    static QAccessibleInterface* Create(const QString&, QObject* object) {
        auto* view = qobject_cast<StreamView*>(object);
        return view ? new StreamViewAccessible(view) : nullptr;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this)
                                                  : QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Value ? View()->Text() : QAccessibleWidget::text(kind);
    }

    void selection(int index, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        // The anchor lies after the position when the user selected backwards, while a client
        // expects start before end.
        if (index == 0 && View()->HasSelection()) {
            *startOffset = std::min(View()->m_anchor, View()->m_position);
            *endOffset = std::max(View()->m_anchor, View()->m_position);
        }
    }
    int selectionCount() const override { return View()->HasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int index) override {
        if (index == 0)
            View()->SetSelection(View()->m_position, View()->m_position);
    }
    void setSelection(int index, int startOffset, int endOffset) override {
        if (index == 0)
            View()->SetSelection(Clamped(startOffset), Clamped(endOffset));
    }
    int cursorPosition() const override { return View()->m_position; }
    void setCursorPosition(int position) override { View()->SetSelection(Clamped(position), Clamped(position)); }
    QString text(int startOffset, int endOffset) const override {
        const int from = Clamped(startOffset);
        // An end before the start gives an empty string; a negative length passed to mid() would
        // return the rest of the text.
        return View()->Text().mid(from, std::max(0, Clamped(endOffset) - from));
    }
    int characterCount() const override { return static_cast<int>(View()->Text().size()); }
    QRect characterRect(int offset) const override {
        const QRect rect = View()->CharacterRect(Clamped(offset));
        return QRect(View()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = View()->viewport()->mapFromGlobal(point);
        // PositionAt moves any point to the nearest line, so points outside the viewport have to
        // be turned away here.
        return View()->viewport()->rect().contains(local) ? View()->PositionAt(local) : -1;
    }
    void scrollToSubstring(int startIndex, int) override { View()->ShowPosition(Clamped(startIndex)); }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = Clamped(offset);
        return QString();
    }

private:
    StreamView* View() const { return static_cast<StreamView*>(widget()); }
    // A client may hold offsets from before the last SetText. The upper bound is the length
    // itself, as the cursor may stand after the last character.
    int Clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }
};

StreamView::StreamView(QWidget* parent) : QAbstractScrollArea(parent) {
    // The bar is replaced before anything is attached to it, because setVerticalScrollBar deletes
    // the former one. UpdateRange looks for this type to set range and value in one call.
    setVerticalScrollBar(new BatchScrollBar(Qt::Vertical, this));
    RepaintWithoutParents(verticalScrollBar());
    // The static initialiser installs the factory once for the process, however many views are
    // made.
    static const bool accessible = [] {
        QAccessible::installFactory(&StreamViewAccessible::Create);
        return true;
    }();
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // Qt erases nothing beneath the viewport with these settings, so paintEvent has to fill the
    // whole exposed area itself.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_dragTimer.setInterval(kDragScrollMs);
    connect(&m_dragTimer, &QTimer::timeout, this, &StreamView::DragScroll);
    TakeFont();
}

// Measures the font and refills the glyph table. The line height must be set before FollowWidth
// runs, since the number of visible lines, and with it the scroll range, is computed from it.
void StreamView::TakeFont() {
    m_lines.SetFont(font());
    const std::unique_ptr<QTextLayout> probe = LaidOut(u"0", m_lines.Font(), m_lines.Option());
    const QTextLine line = probe->lineAt(0);
    // At least 1, as VisibleLines and PositionAt divide by it.
    m_lineHeight = std::max<qreal>(1, line.height());
    m_ascent = line.ascent();
    m_rawFont = QRawFont::fromFont(m_lines.Font());
    // Zero means that DrawGlyphs cannot draw the character. Clearing first keeps glyph indexes of
    // the former font from being used with the new one, and with an invalid raw font every line
    // takes the slower path.
    m_glyphs.fill(0);
    if (m_rawFont.isValid()) {
        for (char16_t c = 0x20; c <= 0x7E; ++c) {
            const QList<quint32> glyph = m_rawFont.glyphIndexesForString(QString(QChar(c)));
            m_glyphs[c] = glyph.size() == 1 ? glyph.front() : 0;
        }
    }
    FollowWidth();
}

void StreamView::SetText(const QString& text) {
    if (QAccessible::isActive()) {
        // The event needs the old text as well as the new one, so it is sent before m_lines is
        // changed.
        QAccessibleTextUpdateEvent update(this, 0, Text(), text);
        QAccessible::updateAccessibility(&update);
    }
    m_lines.SetText(text);
    m_anchor = m_position = static_cast<int>(text.size());
    ShowEnd();
    viewport()->update();
    emit textChanged();
}

void StreamView::Append(QStringView text) {
    if (text.isEmpty())
        return;
    // Both values describe the state before the append and are lost once m_lines and the selection
    // change.
    const bool hadSelection = HasSelection();
    const int end = static_cast<int>(Text().size());
    // The first line that differs can be an old one, when the new text continues the last line.
    const int changed = m_lines.Append(text);
    TellInserted(end, text);
    m_anchor = m_position = static_cast<int>(Text().size());
    // Scrolling moves the lines already drawn; what is left is drawn from the first changed line.
    ShowEnd();
    // The selection just dropped may have been highlighted on lines above the changed one, so all
    // of the viewport is redrawn.
    if (hadSelection) {
        viewport()->update();
    } else {
        // Computed after ShowEnd, because LineTop depends on the scroll value. The result is
        // negative when the changed line has scrolled off the top, and drawing then starts at 0.
        const int top = std::max(0, LineTop(changed));
        viewport()->update(QRect(0, top, viewport()->width(), viewport()->height() - top));
    }
    emit textChanged();
}

QString StreamView::SelectedText() const {
    const int from = std::min(m_anchor, m_position);
    return Text().mid(from, std::max(m_anchor, m_position) - from);
}

// Gives the lines as cut to the present width, those scrolled out of view included.
QStringList StreamView::ShownLines() const {
    QStringList lines;
    for (int line = 0; line < m_lines.LineCount(); ++line)
        lines << m_lines.Line(line).toString();
    return lines;
}

void StreamView::selectAll() {
    SetSelection(0, static_cast<int>(Text().size()));
}

void StreamView::copy() const {
    // Without a selection the clipboard keeps what it holds.
    if (HasSelection())
        QGuiApplication::clipboard()->setText(SelectedText());
}

// Counts whole lines only: with 100 pixels below the margin and lines of 16 pixels, 6.25 becomes
// 6. A view too low for one line still counts 1, so the page step is never zero.
int StreamView::VisibleLines() const {
    return std::max(1, static_cast<int>((viewport()->height() - kMargin) / m_lineHeight));
}

int StreamView::LineTop(int line) const {
    return kMargin + static_cast<int>(std::floor((line - verticalScrollBar()->value()) * m_lineHeight));
}

// The value is a line number or one of two marks: kEndValue for the last position, kKeepValue for
// the present one. With 100 lines of which 20 are visible the maximum is 80, so kEndValue becomes
// 80.
void StreamView::UpdateRange(int value) {
    QScrollBar* bar = verticalScrollBar();
    const int visible = VisibleLines();
    const int maximum = std::max(0, m_lines.LineCount() - visible);
    value = value == kEndValue ? maximum : value == kKeepValue ? bar->value() : value;
    if (auto* batch = dynamic_cast<BatchScrollBar*>(bar)) {
        batch->SetRangeAndValue(0, maximum, visible, value);
    } else {
        bar->setPageStep(visible);
        // The range goes first, since setValue would cut the value to the old range.
        bar->setRange(0, maximum);
        bar->setValue(value);
    }
}

void StreamView::FollowWidth() {
    // A scroll bar that comes or goes changes the width again while this runs.
    if (m_inWidth)
        return;
    m_inWidth = true;
    // New lines can show or hide the scroll bar, which changes the width they were cut for, so the
    // cut is repeated until both agree. The limit ends a bar that keeps toggling, and also a
    // viewport narrower than its margins, where the stored width of 1 never matches.
    for (int pass = 0; pass < 3; ++pass) {
        const qreal width = viewport()->width() - 2 * kMargin;
        QScrollBar* bar = verticalScrollBar();
        const bool atEnd = bar->value() >= bar->maximum();
        const int topPosition = m_lines.LineStart(std::min(bar->value(), m_lines.LineCount() - 1));
        if (width != m_lines.Width())
            m_lines.SetWidth(std::max<qreal>(width, 1));
        UpdateRange(atEnd ? kEndValue : m_lines.LineOf(topPosition));
        if (viewport()->width() - 2 * kMargin == m_lines.Width())
            break;
    }
    m_inWidth = false;
    viewport()->update();
}

void StreamView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // When only the height changed the lines stay as they are, and just the range needs to follow.
    // A view that stood at the end stays there.
    if (viewport()->width() - 2 * kMargin != m_lines.Width()) {
        FollowWidth();
    } else {
        const QScrollBar* bar = verticalScrollBar();
        UpdateRange(bar->value() >= bar->maximum() ? kEndValue : kKeepValue);
    }
}

void StreamView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        TakeFont();
    } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ActivationChange) {
        // Activation selects the colour group that palette() reads from, so the colours can change
        // without a new palette.
        viewport()->update();
    }
}

// Moves the drawn pixels when that is exact and redraws everything otherwise. With a line height
// of 16.5, one line rounds to 17 pixels and would shift the text off its rows, so it is redrawn;
// two lines are exactly 33 and can be moved. A jump of a full view leaves nothing to reuse.
void StreamView::scrollContentsBy(int, int dy) {
    const int pixels = static_cast<int>(std::lround(dy * m_lineHeight));
    const int visible = VisibleLines();
    if (std::abs(dy) >= visible || pixels != dy * m_lineHeight) {
        viewport()->update();
        return;
    }
    // Only the whole lines move; the margin above them and the part of a line below them are
    // drawn again.
    const int width = viewport()->width();
    const int bottom = kMargin + static_cast<int>(visible * m_lineHeight);
    viewport()->scroll(0, pixels, QRect(0, kMargin, width, bottom - kMargin));
    viewport()->update(QRect(0, 0, width, kMargin));
    viewport()->update(QRect(0, bottom, width, viewport()->height() - bottom));
}

void StreamView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect clip = event->rect();
    const QColor ground = palette().color(QPalette::Base);
    for (const QRect& band : PaintBands(clip))
        painter.fillRect(band, ground);
    painter.setFont(m_lines.Font());
    painter.setPen(palette().color(QPalette::Text));
    const int first = verticalScrollBar()->value();
    for (int line = first; line < m_lines.LineCount(); ++line) {
        const int top = LineTop(line);
        if (top > clip.bottom())
            break;
        // Lines above the exposed strip are skipped, which keeps the small repaint after an append
        // cheap.
        if (top + m_lineHeight >= clip.top())
            DrawLine(painter, line, top, clip);
    }
}

void StreamView::DrawLine(QPainter& painter, int line, int top, const QRect& clip) const {
    const QStringView text = m_lines.Line(line);
    if (text.isEmpty())
        return;
    const int start = m_lines.LineStart(line);
    // Brings the selection into columns of this line. For a line of 20 characters starting at 80,
    // a selection from 90 to 130 gives 10 to 20; one from 10 to 40 gives 0 to 0, so the line
    // counts as unselected.
    const int from = std::clamp(std::min(m_anchor, m_position) - start, 0, static_cast<int>(text.size()));
    const int to = std::clamp(std::max(m_anchor, m_position) - start, 0, static_cast<int>(text.size()));
    if (from == to && !text.contains(u'\t')) {
        const QPointF baseline(kMargin, top + m_ascent);
        if (!DrawGlyphs(painter, text, baseline))
            painter.drawText(baseline, text.toString());
        return;
    }
    // Selected text and tab stops are drawn through a layout.
    const std::unique_ptr<QTextLayout> layout = LaidOut(text, m_lines.Font(), m_lines.Option());
    QList<QTextLayout::FormatRange> selections;
    if (from < to) {
        // The highlight depends on the focus, which is why the focus events repaint a view with a
        // selection.
        const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        QTextLayout::FormatRange range;
        range.start = from;
        range.length = to - from;
        range.format.setBackground(palette().brush(group, QPalette::Highlight));
        range.format.setForeground(palette().brush(group, QPalette::HighlightedText));
        selections << range;
    }
    layout->draw(&painter, QPointF(kMargin, top), selections, clip);
}

// A line of printable ASCII characters the font has is drawn glyph by glyph at the advances the
// lines were cut with, without laying it out.
bool StreamView::DrawGlyphs(QPainter& painter, QStringView text, QPointF baseline) const {
    // The buffers are kept between lines: the run that shares them is gone when they are reused.
    QList<quint32>& glyphs = m_glyphBuffer;
    QList<QPointF>& positions = m_positionBuffer;
    glyphs.clear();
    positions.clear();
    // Counted in 64ths of a pixel, so fractional advances add up without rounding: at 480 a
    // character, which is 7.5 pixels, the third one starts at 960 / 64 = 15.
    int x = 0;
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // Nothing has been painted yet at this point, so the caller can draw the whole line
        // another way.
        if (!WrappedLines::IsPrintableAscii(code) || m_glyphs[code] == 0)
            return false;
        // A space has nothing to draw and only moves the next glyph along.
        if (code != u' ') {
            glyphs.append(m_glyphs[code]);
            positions.append(QPointF(x / 64.0, 0));
        }
        x += m_lines.Advance64(code);
    }
    QGlyphRun run;
    run.setRawFont(m_rawFont);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter.drawGlyphRun(baseline, run);
    return true;
}

int StreamView::PositionAt(QPoint point) const {
    const int line = std::clamp(
        verticalScrollBar()->value() + static_cast<int>(std::floor((point.y() - kMargin) / m_lineHeight)), 0,
        m_lines.LineCount() - 1);
    const std::unique_ptr<QTextLayout> layout = LaidOut(m_lines.Line(line), m_lines.Font(), m_lines.Option());
    return m_lines.LineStart(line) + layout->lineAt(0).xToCursor(point.x() - kMargin);
}

void StreamView::SetSelection(int anchor, int position) {
    // Mouse moves within one character end here, without a repaint or an event to assistive
    // technology.
    if (anchor == m_anchor && position == m_position)
        return;
    m_anchor = anchor;
    m_position = position;
    viewport()->update();
    if (QAccessible::isActive()) {
        // The range is given in order; the cursor is set apart from it, as it may be at either
        // end.
        QAccessibleTextSelectionEvent selection(this, std::min(anchor, position), std::max(anchor, position));
        selection.setCursorPosition(position);
        QAccessible::updateAccessibility(&selection);
    }
}

void StreamView::TellInserted(int position, QStringView text) {
    if (QAccessible::isActive()) {
        QAccessibleTextInsertEvent inserted(this, position, text.toString());
        QAccessible::updateAccessibility(&inserted);
    }
}

QRect StreamView::CharacterRect(int position) const {
    const int line = m_lines.LineOf(position);
    const std::unique_ptr<QTextLayout> layout = LaidOut(m_lines.Line(line), m_lines.Font(), m_lines.Option());
    const QTextLine shown = layout->lineAt(0);
    const int column = position - m_lines.LineStart(line);
    const qreal left = shown.cursorToX(column);
    // After the last character of a line there is nothing to measure, so the rectangle is one
    // pixel wide there.
    const qreal right = column < shown.textLength() ? shown.cursorToX(column + 1) : left + 1;
    return QRectF(kMargin + left, LineTop(line), std::max<qreal>(1, right - left), m_lineHeight).toAlignedRect();
}

void StreamView::ShowPosition(int position) {
    QScrollBar* bar = verticalScrollBar();
    const int line = m_lines.LineOf(position);
    if (line < bar->value())
        bar->setValue(line);
    else if (line >= bar->value() + VisibleLines())
        bar->setValue(line - VisibleLines() + 1);
}

void StreamView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        copy();
        event->accept();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
        event->accept();
    } else if (event == QKeySequence::MoveToStartOfDocument) {
        verticalScrollBar()->setValue(0);
        event->accept();
    } else if (event == QKeySequence::MoveToEndOfDocument) {
        ShowEnd();
        event->accept();
    } else {
        // Other keys, such as the arrows and page keys, get the scroll area's own handling.
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void StreamView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int position = PositionAt(event->position().toPoint());
    // With Shift the old anchor stays and the selection is stretched to the click; otherwise both
    // ends meet there and the selection is emptied.
    SetSelection(event->modifiers() & Qt::ShiftModifier ? m_anchor : position, position);
    m_selecting = true;
    m_dragPoint = event->position().toPoint();
    event->accept();
}

void StreamView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    m_dragPoint = event->position().toPoint();
    const bool outside = m_dragPoint.y() < 0 || m_dragPoint.y() >= viewport()->height();
    // A running timer is left alone, since starting it again on each move would keep putting off
    // its expiry.
    if (outside && !m_dragTimer.isActive())
        m_dragTimer.start();
    else if (!outside)
        m_dragTimer.stop();
    SetSelection(m_anchor, PositionAt(m_dragPoint));
    event->accept();
}

// Goes on scrolling while the mouse rests outside the view and sends no moves. The bar is moved
// first, so that PositionAt finds the newly shown line for the same point; setValue stops at the
// ends of the range.
void StreamView::DragScroll() {
    if (!m_selecting) {
        m_dragTimer.stop();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + (m_dragPoint.y() < 0 ? -1 : 1));
    SetSelection(m_anchor, PositionAt(m_dragPoint));
}

void StreamView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_selecting) {
        event->ignore();
        return;
    }
    m_selecting = false;
    m_dragTimer.stop();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only platforms with a separate mouse selection, such as X11, take this copy; the ordinary
    // clipboard is left alone.
    if (HasSelection() && clipboard->supportsSelection())
        clipboard->setText(SelectedText(), QClipboard::Selection);
    event->accept();
}

// Qt sends this in place of the second press, so it is handled as a press and a drag that starts
// with a quick second click still selects.
void StreamView::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void StreamView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    if (HasSelection())
        viewport()->update();
}

void StreamView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    if (HasSelection())
        viewport()->update();
}

}  // namespace uikit
