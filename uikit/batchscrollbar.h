#pragma once

#include <QImage>
#include <QRect>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

class QPainter;

namespace uikit {

/// The scroll bar of an area that grows with every batch of text. Its slider moves each time, and
/// a plain scroll bar then repaints itself whole; this one repaints only where the slider was and
/// is. It also paints in bands (PaintBands), each drawn whole into an image of its own.
/// It looks exactly like a plain scroll bar in every state (while pressed it is one).
class BatchScrollBar : public QScrollBar {
public:
    static constexpr int kOutline = 2;

    explicit BatchScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    /// Sets the page step, the range and the value as one change: what is repainted is found once,
    /// for where the slider ends up (set one by one, a value still at the old end in between
    /// would repaint the arrows too).
    void SetRangeAndValue(int minimum, int maximum, int pageStep, int value);

protected:
    bool event(QEvent* event) override;
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Ends {
        bool atMinimum = true;
        bool atMaximum = true;
        bool empty = true;
    };
    Ends CurrentEnds() const;
    /// Draws the bar over rect (in its own coordinates) onto the painter, band by band.
    void DrawBands(QPainter& painter, const QRect& rect, const QStyleOptionSlider& option, const QRect& subLine,
                   const QRect& addLine) const;

    // What a bar without a range is drawn from.
    struct EmptyLook {
        QRect rect;
        QStyle::State state;
        qint64 palette = 0;
        QStyle::SubControls hovered;
        const QStyle* style = nullptr;
        qreal pixelRatio = 1;
        bool operator==(const EmptyLook& other) const {
            return rect == other.rect && state == other.state && palette == other.palette &&
                   hovered == other.hovered && style == other.style && pixelRatio == other.pixelRatio;
        }
    };
    QRect PartRect(QStyle::SubControl part) const;

    mutable QStyleOptionSlider m_option;  // filled again for each use
    QStyle::SubControl m_hovered = QStyle::SC_None;  // as the plain scroll bar keeps it
    bool m_pressed = false;
    bool m_deferred = false;  // inside SetRangeAndValue
    bool m_changed = false;   // a change came while deferred
    QRect m_slider;       // where the slider was last painted or asked to be
    Ends m_paintedEnds;   // as last painted
    QImage m_emptyPicture;  // the bar without a range, as last drawn
    EmptyLook m_emptyLook;
};

}  // namespace uikit
