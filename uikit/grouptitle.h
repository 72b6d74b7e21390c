#pragma once

#include <QString>

class QGroupBox;

namespace uikit {

/// Shows text as the group box's title and repaints only the title. QGroupBox::setTitle lays out
/// the window again, since the box's size hints follow its title's width, so a status line that
/// changes ten times a second above a busy edit moves and repaints half the window each time.
/// Here the layout learns of a title only when it is wider than any shown before (the box still
/// makes room for it); narrower ones are painted in the same place over the same frame.
void SetGroupTitle(QGroupBox* group, const QString& text);

/// The title shown: the last one SetGroupTitle showed, else the box's own.
QString GroupTitle(const QGroupBox* group);

}  // namespace uikit
