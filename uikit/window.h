#pragma once

#include <functional>

#include <QColor>
#include <QIcon>
#include <QImage>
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

/// A program icon drawn as a letter on a rounded square, for programs that carry no icon file;
/// it holds pictures at the sizes desktops ask for (16 to 256 pixels).
QIcon DrawnProgramIcon(QChar letter, const QColor& background);

/// One size × size picture of such an icon.
QImage DrawnProgramImage(QChar letter, const QColor& background, int size);

/// The drawn icon of one of the toolkit's window programs, by executable name ("ketterly",
/// "morrowgate", "bolvane", "quillon"); null for other names. The menu's icon files are drawn
/// from the same pictures, so window and menu show one icon.
QIcon ToolkitProgramIcon(const QString& program);

/// One size × size picture of a toolkit program's icon; null for other names.
QImage ToolkitProgramImage(const QString& program, int size);

/// Gives the window (and the application, when it has none yet) its program icon.
void SetProgramIcon(QWidget* window, const QIcon& icon);

}  // namespace uikit
