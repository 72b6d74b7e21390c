#include "reactordriver.h"

#include <QSocketNotifier>
#include <QTimer>

namespace platform {

ReactorDriver* ReactorDriver::Start(std::shared_ptr<Reactor> reactor, int& error) {
    if (!reactor || !reactor->StartDriven(error))
        return nullptr;
    return new ReactorDriver(std::move(reactor));
}

ReactorDriver::ReactorDriver(std::shared_ptr<Reactor> reactor)
    : m_reactor(std::move(reactor)),
      m_notifier(new QSocketNotifier(m_reactor->PollFd(), QSocketNotifier::Read, this)),
      m_timer(new QTimer(this)) {
    m_timer->setSingleShot(true);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnReady(); });
    connect(m_timer, &QTimer::timeout, this, [this] { OnReady(); });
    ArmTimer();  // timers posted before the start
}

ReactorDriver::~ReactorDriver() = default;

void ReactorDriver::Release() {
    Suspend();
    if (m_dispatching) {
        m_released = true;  // OnReady deletes us once the dispatch under way has returned
        return;
    }
    delete this;
}

void ReactorDriver::OnReady() {
    if (m_dispatching) {
        // A handler runs a nested event loop (a modal box): the epoll descriptor stays readable
        // until the outer dispatch goes on, so stop watching it meanwhile instead of spinning.
        Suspend();
        m_suspended = true;
        return;
    }
    m_dispatching = true;
    const bool going = m_reactor->DispatchReady();
    m_dispatching = false;
    if (m_released) {
        delete this;  // the notifier signalling us tolerates its deletion here
        return;
    }
    if (!going) {
        Suspend();
        return;
    }
    if (m_suspended) {
        m_suspended = false;
        m_notifier->setEnabled(true);
    }
    ArmTimer();
}

void ReactorDriver::ArmTimer() {
    const int ms = m_reactor->NextTimeoutMs();
    if (ms >= 0)
        m_timer->start(ms);
    else if (m_timer->isActive())
        m_timer->stop();
}

void ReactorDriver::Suspend() {
    m_notifier->setEnabled(false);
    m_timer->stop();
}

}  // namespace platform
