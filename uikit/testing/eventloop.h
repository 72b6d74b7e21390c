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

/// A 10 ms timer on the window thread that keeps the longest gap between two of its ticks: a
/// window that waits on anything shows it as a long gap.
class TickWatch {
public:
    TickWatch();
    ~TickWatch();
    TickWatch(const TickWatch&) = delete;
    TickWatch& operator=(const TickWatch&) = delete;
    /// The longest gap so far, in ms (up to now when the timer has not ticked since).
    long long LongestGapMs() const;
    int Ticks() const;

private:
    struct State;
    State* m_state;
};

}  // namespace uikit::testing
