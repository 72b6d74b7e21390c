/*
 * Drives the Qt event loop from test code and measures how long it is held up. WaitUntil and Pump
 * alternate short rounds of event handling with a 1 ms sleep, so that waiting does not use up a
 * processor. WithNextModal and TickWatch rely on timers, which fire only while a loop runs on
 * their thread.
 */
#include "eventloop.h"

#include <algorithm>

#include <QApplication>
#include <QElapsedTimer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace uikit::testing {

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that came true in the last round still
    // counts, even when the time is up.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void Pump(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

void WithNextModal(const std::function<void()>& open, const std::function<void(QWidget*)>& act) {
    // A timer of this call only: when no window opens it must not fire later.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&act] {
        if (QWidget* modal = QApplication::activeModalWidget())
            act(modal);
    });
    // The timer cannot fire before open() enters an event loop, by which time its modal window can
    // be the active one.
    timer.start(0);
    open();
}

}  // namespace uikit::testing

namespace uikit::testing {

struct TickWatch::State {
    QTimer timer;
    QElapsedTimer since;
    long long longest = 0;
    int ticks = 0;
};

TickWatch::TickWatch() : m_state(new State) {
    m_state->timer.setTimerType(Qt::PreciseTimer);
    m_state->timer.setInterval(10);
    QObject::connect(&m_state->timer, &QTimer::timeout, [state = m_state] {
        state->longest = std::max(state->longest, state->since.restart());
        ++state->ticks;
    });
    m_state->since.start();
    m_state->timer.start();
}

TickWatch::~TickWatch() {
    delete m_state;
}

long long TickWatch::LongestGapMs() const {
    // Counts the gap still running: with a longest of 12 ms and 300 ms since the last tick, the
    // result is 300.
    return std::max(m_state->longest, m_state->since.elapsed());
}

int TickWatch::Ticks() const {
    return m_state->ticks;
}

}  // namespace uikit::testing
