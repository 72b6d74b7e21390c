#pragma once

#include <QString>

class QEvent;
class QObject;

namespace uikit {

/// The width, in pixels, the assistant's pages break their long tool tips to.
constexpr int kTipWidth = 500;

/// A tool tip broken into lines no wider than width pixels in the tool tip font; lines already
/// short enough stay as they are, and a Latin word is not cut where a blank allows.
QString WrapTip(const QString& text, int width);

/// For a window's event filter: on a tool-tip request of a control that has a tip, shows the tip
/// broken to width and returns true (the event is handled); false for every other event.
bool ShowWrappedTip(QObject* watched, QEvent* event, int width);

}  // namespace uikit
