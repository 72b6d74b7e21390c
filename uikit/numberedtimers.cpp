/*
 * Keeps one QTimer for each id that was ever set and passes the id to the shared handler on
 * timeout. The timers are children of this object and are deleted with it.
 */
#include "numberedtimers.h"

#include <algorithm>

#include <QTimer>

namespace uikit {

NumberedTimers::NumberedTimers(std::function<void(int)> handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)) {}

void NumberedTimers::Set(int id, int periodMs) {
    // A new id gets a null entry that is filled just below; a known id keeps its timer and its
    // single connection.
    QTimer*& timer = m_timers[id];
    if (!timer) {
        timer = new QTimer(this);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, id] { m_handler(id); });
    }
    timer->start(std::max(periodMs, kMinimumPeriodMs));
}

void NumberedTimers::Kill(int id) {
    if (auto it = m_timers.find(id); it != m_timers.end())
        it->second->stop();
}

bool NumberedTimers::IsActive(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
}

int NumberedTimers::Period(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive() ? it->second->interval() : -1;
}

}  // namespace uikit
