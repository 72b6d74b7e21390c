#pragma once

#include <QAbstractScrollArea>
#include <QRawFont>
#include <array>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTimer>

#include "wrappedlines.h"

namespace uikit {

class StreamViewAccessible;

/// A read-only, word-wrapped text view for text that keeps arriving: it looks and behaves like a
/// read-only plain text edit (mouse selection, copy, select all, scrolling by lines), but draws its
/// own lines. Adding text cuts only the end of the last paragraph again and draws only the lines
/// that changed; lines that scroll away are moved, not drawn again.
class StreamView : public QAbstractScrollArea {
    Q_OBJECT
public:
    /// Space around the text, as a plain text edit leaves it.
    static constexpr int kMargin = 4;

    explicit StreamView(QWidget* parent = nullptr);

    /// Replaces the text ('\n' separates lines) and shows its end.
    void SetText(const QString& text);
    /// Adds text at the end and shows the end; a selection is given up.
    void Append(QStringView text);
    const QString& Text() const { return m_lines.Text(); }
    bool HasSelection() const { return m_anchor != m_position; }
    QString SelectedText() const;
    /// The font the text is drawn and cut with.
    const QFont& TextFont() const { return m_lines.Font(); }
    /// The shown lines, each as its text.
    QStringList ShownLines() const;
    int LineCount() const { return m_lines.LineCount(); }

signals:
    /// The text was replaced or added to.
    void textChanged();

public slots:
    void clear() { SetText(QString()); }
    void selectAll();
    /// The selection to the clipboard.
    void copy() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class StreamViewAccessible;

    void TakeFont();
    /// Cuts the lines for the viewport's width; the end, or else the top line, stays in view.
    void FollowWidth();
    static constexpr int kKeepValue = -1;
    static constexpr int kEndValue = -2;
    /// Sets the scroll bar's range for the lines, and its value (kKeepValue, kEndValue or a line).
    void UpdateRange(int value = kKeepValue);
    void ShowEnd() { UpdateRange(kEndValue); }
    int VisibleLines() const;
    int LineTop(int line) const;
    /// The text position under a viewport point.
    int PositionAt(QPoint point) const;
    void SetSelection(int anchor, int position);
    /// Where a text position is drawn, one character wide, in viewport coordinates.
    QRect CharacterRect(int position) const;
    /// Scrolls a text position's line into view.
    void ShowPosition(int position);
    /// Tells assistive technology that text was added at a position.
    void TellInserted(int position, QStringView text);
    void DragScroll();
    void DrawLine(QPainter& painter, int line, int top, const QRect& clip) const;

    bool DrawGlyphs(QPainter& painter, QStringView text, QPointF baseline) const;

    WrappedLines m_lines;
    // The glyph of each printable ASCII character in the font itself; 0 where it has none.
    QRawFont m_rawFont;
    std::array<quint32, 128> m_glyphs{};
    mutable QList<quint32> m_glyphBuffer;
    mutable QList<QPointF> m_positionBuffer;
    qreal m_lineHeight = 1;
    qreal m_ascent = 0;
    int m_anchor = 0;
    int m_position = 0;
    bool m_selecting = false;
    QPoint m_dragPoint;
    QTimer m_dragTimer;
    bool m_inWidth = false;
};

}  // namespace uikit
