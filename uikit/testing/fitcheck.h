#pragma once

#include <gtest/gtest.h>

#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace uikit::testing {

/// Shows the window at the given size (or its minimum, when that is larger) and lists every
/// visible control whose text does not fit it: a label, button, check box or radio button whose
/// text is wider or taller than the room the style leaves for it, a group box whose title is cut,
/// or a drop-down list or read-only edit that cuts its text without giving it whole in its tool
/// tip. Each entry names the control and the two widths. With UI_SHOTS_DIR set, the window is
/// also saved there as NAME-WxH.png.
QStringList TextsThatDoNotFit(QWidget& window, QSize size, const QString& name);

/// Fails the test with the list of controls whose text does not fit.
inline void ExpectTextsFit(QWidget& window, QSize size, const QString& name) {
    const QStringList problems = TextsThatDoNotFit(window, size, name);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

/// The two sizes windows are checked at: a small screen and a larger one.
inline constexpr QSize kSmallScreen{1024, 768};
inline constexpr QSize kLargeScreen{1600, 1000};

}  // namespace uikit::testing
