#pragma once

#include <QList>
#include <QRect>

class QWidget;

namespace uikit {

/// Qt's raster engine hands a fill taller than about 96 rows to its thread pool, whose wake-ups
/// cost far more than the pixels of a repaint that comes ten times a second: such repaints go in
/// bands of at most this many rows.
constexpr int kPaintBandRows = 64;

/// The rectangle cut into bands of at most kPaintBandRows rows, top first.
QList<QRect> PaintBands(const QRect& rect);

/// Lets the widget repaint without the widgets beneath it whenever its style paints every pixel
/// of it (looked at each time it is shown, resized or restyled). A scroll bar that moves with
/// every batch of a receive area otherwise repaints, under its own strip, the edit's frame and
/// the group box around it too, each of them drawn over its whole height.
void RepaintWithoutParents(QWidget* widget);

}  // namespace uikit
