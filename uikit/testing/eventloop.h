#pragma once

#include <functional>

class QWidget;

namespace uikit::testing {

/// Runs the event loop until the condition holds or the time is up; returns the condition.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

/// Runs the event loop for the given time.
void Pump(int ms);

/// Runs open(), which is to open a modal window, and calls act on that window from inside its
/// loop. The watch belongs to this call: when no window has opened by the time the loop first
/// runs, act is not called, and it is never called later.
void WithNextModal(const std::function<void()>& open, const std::function<void(QWidget*)>& act);

}  // namespace uikit::testing
