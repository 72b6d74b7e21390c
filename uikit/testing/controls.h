#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QString>

namespace uikit::testing {

/// The object name a window's control with this id carries: "id<id>".
inline QString ControlName(int id) { return QStringLiteral("id%1").arg(id); }

/// The child of `window` with this name, or null; for tests that check for absence themselves.
template <typename T>
T* FindControl(const QObject& window, const QString& name) {
    return window.findChild<T*>(name);
}
template <typename T>
T* FindControl(const QObject& window, int id) {
    return FindControl<T>(window, ControlName(id));
}

/// The child of `window` with this name; a missing one fails the test (without stopping it) under
/// its name, so the caller learns which control is gone before it dereferences null.
template <typename T>
T* Control(const QObject& window, const QString& name) {
    T* control = FindControl<T>(window, name);
    EXPECT_NE(control, nullptr) << name.toStdString();
    return control;
}
template <typename T>
T* Control(const QObject& window, const char* name) {
    return Control<T>(window, QString::fromLatin1(name));
}
template <typename T>
T* Control(const QObject& window, int id) {
    return Control<T>(window, ControlName(id));
}

}  // namespace uikit::testing
