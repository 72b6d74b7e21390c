#pragma once

#include <memory>

#include <QObject>

#include "reactor.h"

class QSocketNotifier;
class QTimer;

namespace platform {

/// Drives a Reactor from the Qt event loop of the thread that starts it (a window thread) instead
/// of a loop thread: the thread wakes once per batch of ready descriptors and the handlers run on
/// it directly, so a server that would hand every event over to this thread costs one wake-up per
/// event instead of three (loop thread, window thread, loop thread again).
class ReactorDriver : public QObject {
public:
    /// Starts reactor (StartDriven) on the calling thread and watches it from that thread's event
    /// loop; nullptr with error when the reactor cannot start.
    static ReactorDriver* Start(std::shared_ptr<Reactor> reactor, int& error);

    /// Stops watching and deletes the driver (releasing its share of the reactor): at once, or,
    /// when called from inside one of the reactor's handlers, as soon as that dispatch returns.
    void Release();

private:
    explicit ReactorDriver(std::shared_ptr<Reactor> reactor);
    ~ReactorDriver() override;
    void OnReady();
    void ArmTimer();
    void Suspend();

    std::shared_ptr<Reactor> m_reactor;
    QSocketNotifier* m_notifier;
    QTimer* m_timer;
    bool m_dispatching = false;
    bool m_suspended = false;  // a handler runs a nested event loop: no dispatch until it returns
    bool m_released = false;
};

}  // namespace platform
