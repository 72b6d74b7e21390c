#pragma once

#include <functional>

namespace uikit::testing {

/// Runs the event loop until the condition holds or the time is up; returns the condition.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

/// Runs the event loop for the given time.
void Pump(int ms);

}  // namespace uikit::testing
