#pragma once

#include <functional>

#include <QColor>
#include <QIcon>
#include <QString>

class QWidget;

namespace uikit {

/// True for the object names of numbered controls ("id" followed by the control's number).
bool IsControlId(const QString& objectName);

/// With UI_AUTOMATION_IDS=1 in the environment, gives every numbered control of the window the
/// accessible description "id<N>" so scripts can find it through the accessibility bus.
void ApplyAutomationIds(QWidget* window);

/// Puts the About entry where Linux users look for it: a "帮助" menu in a menu bar on top of
/// the window (a window manager's system menu takes no entries of ours).
void AddAboutEntry(QWidget* window, const QString& entryText, const std::function<void()>& onAbout);

/// A program icon drawn as a letter on a rounded square, for programs that carry no icon file.
QIcon DrawnProgramIcon(QChar letter, const QColor& background);

/// Gives the window (and the application, when it has none yet) its program icon.
void SetProgramIcon(QWidget* window, const QIcon& icon);

}  // namespace uikit
