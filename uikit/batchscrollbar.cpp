#include "batchscrollbar.h"

#include <algorithm>

#include <QHoverEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionSlider>

#include "opaquepaint.h"

namespace uikit {

BatchScrollBar::BatchScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

bool BatchScrollBar::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove: {
        // The plain scroll bar's own record of the part under the mouse, which it paints lit.
        QStyleOptionSlider option;
        initStyleOption(&option);
        m_hovered = style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option,
                                                   static_cast<QHoverEvent*>(event)->position().toPoint(), this);
        break;
    }
    default:
        break;
    }
    return QScrollBar::event(event);
}

void BatchScrollBar::mousePressEvent(QMouseEvent* event) {
    m_pressed = true;
    QScrollBar::mousePressEvent(event);
}

void BatchScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    QScrollBar::mouseReleaseEvent(event);
    m_pressed = false;
    update();
}

BatchScrollBar::Ends BatchScrollBar::CurrentEnds() const {
    return {value() == minimum(), value() == maximum(), minimum() == maximum()};
}

QRect BatchScrollBar::PartRect(QStyle::SubControl part) const {
    // A style option made afresh looks up the default font each time; this one is filled again.
    initStyleOption(&m_option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &m_option, part, this);
}

void BatchScrollBar::SetRangeAndValue(int minimum, int maximum, int pageStep, int value) {
    m_deferred = true;
    m_changed = false;
    setPageStep(pageStep);
    setRange(minimum, maximum);
    setValue(value);
    m_deferred = false;
    if (m_changed)
        sliderChange(SliderValueChange);
}

void BatchScrollBar::sliderChange(SliderChange change) {
    if (m_deferred) {
        m_changed = true;
        return;
    }
    const Ends ends = CurrentEnds();
    // Without a range a style may draw the whole bar otherwise.
    if (m_pressed || change == SliderOrientationChange || !isVisible() || ends.empty != m_paintedEnds.empty) {
        QScrollBar::sliderChange(change);
        return;
    }
    // Styles draw the slider's outline a little beyond its rectangle.
    const QRect slider = PartRect(QStyle::SC_ScrollBarSlider).adjusted(-kOutline, -kOutline, kOutline, kOutline);
    const bool endsChanged = ends.atMinimum != m_paintedEnds.atMinimum || ends.atMaximum != m_paintedEnds.atMaximum;
    if (slider == m_slider && !endsChanged)
        return;  // nothing shown moves
    QRegion dirty = QRegion(m_slider).united(slider);
    // A style may draw the arrows otherwise at the ends of the range.
    if (endsChanged)
        dirty += QRegion(PartRect(QStyle::SC_ScrollBarSubLine)).united(PartRect(QStyle::SC_ScrollBarAddLine));
    m_slider = slider;
    update(dirty);
}

void BatchScrollBar::paintEvent(QPaintEvent* event) {
    m_slider = PartRect(QStyle::SC_ScrollBarSlider).adjusted(-kOutline, -kOutline, kOutline, kOutline);
    m_paintedEnds = CurrentEnds();
    if (m_pressed) {
        QScrollBar::paintEvent(event);
        return;
    }
    // What the plain scroll bar paints when nothing is pressed.
    const QRect subLine = PartRect(QStyle::SC_ScrollBarSubLine);
    const QRect addLine = PartRect(QStyle::SC_ScrollBarAddLine);
    initStyleOption(&m_option);
    QStyleOptionSlider option = m_option;
    option.subControls = QStyle::SC_All;
    option.activeSubControls = m_hovered;
    // A bar without a range looks the same each time an area empties: it is drawn once.
    if (m_paintedEnds.empty) {
        const EmptyLook look{option.rect, option.state, option.palette.cacheKey(), option.activeSubControls,
                             style(), devicePixelRatio()};
        if (m_emptyPicture.isNull() || !(look == m_emptyLook)) {
            m_emptyPicture = QImage(size(), QImage::Format_ARGB32_Premultiplied);
            m_emptyPicture.fill(Qt::transparent);
            QPainter picture(&m_emptyPicture);
            DrawBands(picture, rect(), option, subLine, addLine);
            m_emptyLook = look;
        }
        QPainter painter(this);
        for (const QRect& band : PaintBands(event->region().boundingRect()))
            painter.drawImage(band.topLeft(), m_emptyPicture, band);
        return;
    }
    QPainter painter(this);
    // One rectangle around what is to be repainted: drawing the whole control costs the same for
    // a small piece as for a larger one, and the region of a slider that moved is several.
    DrawBands(painter, event->region().boundingRect(), option, subLine, addLine);
}

void BatchScrollBar::DrawBands(QPainter& painter, const QRect& rect, const QStyleOptionSlider& option,
                               const QRect& subLine, const QRect& addLine) const {
    // Each band is drawn whole into an image of its own: a clip would make the style's lines fall
    // on other pixels than the plain scroll bar's.
    QImage image(rect.width(), std::min(rect.height(), kPaintBandRows), QImage::Format_ARGB32_Premultiplied);
    for (const QRect& band : PaintBands(rect)) {
        image.fill(Qt::transparent);
        QPainter bandPainter(&image);
        bandPainter.translate(-band.topLeft());
        QStyleOptionSlider partOption = option;
        if (!subLine.intersects(band))
            partOption.subControls &= ~QStyle::SC_ScrollBarSubLine;
        if (!addLine.intersects(band))
            partOption.subControls &= ~QStyle::SC_ScrollBarAddLine;
        style()->drawComplexControl(QStyle::CC_ScrollBar, &partOption, &bandPainter, this);
        bandPainter.end();
        painter.drawImage(band.topLeft(), image, QRect(QPoint(0, 0), band.size()));
    }
}

}  // namespace uikit
