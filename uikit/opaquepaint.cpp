#include "opaquepaint.h"

#include <algorithm>

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QWidget>

namespace uikit {

namespace {

// True when the widget's own painting covers every pixel: drawn over two different grounds, the
// pictures are the same.
bool PaintsEveryPixel(QWidget* widget) {
    if (widget->size().isEmpty())
        return false;
    QImage pictures[2];
    const QColor grounds[2] = {QColor(255, 0, 255), QColor(0, 255, 0)};
    for (int i = 0; i < 2; ++i) {
        pictures[i] = QImage(widget->size(), QImage::Format_ARGB32_Premultiplied);
        pictures[i].fill(grounds[i]);
        widget->render(&pictures[i], QPoint(), QRegion(), QWidget::DrawChildren);
    }
    return pictures[0] == pictures[1];
}

class OpaqueWatch : public QObject {
public:
    explicit OpaqueWatch(QWidget* widget) : QObject(widget), m_widget(widget) { widget->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_widget || m_checking)
            return false;
        switch (event->type()) {
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
            m_checkedSize = QSize();
            Check();
            break;
        case QEvent::Show:
        case QEvent::Resize:
            // A scroll bar that comes and goes with the text is shown again at the size it had.
            if (m_widget->size() != m_checkedSize)
                Check();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Check() {
        if (!m_widget->isVisible())
            return;
        m_checking = true;  // rendering sends the widget events of its own
        m_widget->setAttribute(Qt::WA_OpaquePaintEvent, PaintsEveryPixel(m_widget));
        m_checking = false;
        m_checkedSize = m_widget->size();
    }

    QWidget* m_widget;
    bool m_checking = false;
    QSize m_checkedSize;  // the verdict holds for this size, until the style or palette changes
};

}  // namespace

void RepaintWithoutParents(QWidget* widget) {
    new OpaqueWatch(widget);
}

QList<QRect> PaintBands(const QRect& rect) {
    QList<QRect> bands;
    for (int top = rect.top(); top <= rect.bottom(); top += kPaintBandRows)
        bands.append(QRect(rect.left(), top, rect.width(), std::min(kPaintBandRows, rect.bottom() + 1 - top)));
    return bands;
}

}  // namespace uikit
