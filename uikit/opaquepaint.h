#pragma once

class QWidget;

namespace uikit {

/// Lets the widget repaint without the widgets beneath it whenever its style paints every pixel
/// of it (looked at each time it is shown, resized or restyled). A scroll bar that moves with
/// every batch of a receive area otherwise repaints, under its own strip, the edit's frame and
/// the group box around it too, each of them drawn over its whole height.
void RepaintWithoutParents(QWidget* widget);

}  // namespace uikit
