#include "handover.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace uikit {

namespace {
const QEvent::Type kDeliveryEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
}

struct HandOver::Pending {
    enum class State { Waiting, Running, Done, Cancelled };
    std::function<void()> call;
    State state = State::Waiting;
    std::condition_variable changed;
};

class HandOver::DeliveryEvent : public QEvent {
public:
    explicit DeliveryEvent(std::shared_ptr<Pending> pending)
        : QEvent(kDeliveryEventType), m_pending(std::move(pending)) {}
    const std::shared_ptr<Pending>& Get() const { return m_pending; }

private:
    std::shared_ptr<Pending> m_pending;
};

HandOver::HandOver(QObject* parent) : QObject(parent) {}

HandOver::~HandOver() {
    Close();
}

bool HandOver::Deliver(const std::function<void()>& call) {
    if (QThread::currentThread() == thread()) {
        if (!IsOpen())
            return false;
        call();
        return true;
    }
    auto pending = std::make_shared<Pending>();
    pending->call = call;
    std::unique_lock lock(m_mutex);
    if (!m_open)
        return false;
    m_waiting.push_back(pending);
    QCoreApplication::postEvent(this, new DeliveryEvent(pending));
    pending->changed.wait(lock, [&] {
        return pending->state == Pending::State::Done || pending->state == Pending::State::Cancelled;
    });
    return pending->state == Pending::State::Done;
}

void HandOver::Close() {
    std::lock_guard lock(m_mutex);
    m_open = false;
    for (auto& pending : m_waiting) {
        if (pending->state == Pending::State::Waiting) {
            pending->state = Pending::State::Cancelled;
            pending->changed.notify_all();
        }
    }
}

void HandOver::Open() {
    std::lock_guard lock(m_mutex);
    m_open = true;
}

bool HandOver::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

void HandOver::customEvent(QEvent* event) {
    if (event->type() != kDeliveryEventType)
        return;
    const auto pending = static_cast<DeliveryEvent*>(event)->Get();
    {
        std::lock_guard lock(m_mutex);
        m_waiting.remove(pending);
        if (pending->state != Pending::State::Waiting)
            return;  // cancelled by Close
        pending->state = Pending::State::Running;
    }
    // The call may close this hand-over or stop the transport; the lock is not held meanwhile.
    pending->call();
    std::lock_guard lock(m_mutex);
    pending->state = Pending::State::Done;
    pending->changed.notify_all();
}

}  // namespace uikit
