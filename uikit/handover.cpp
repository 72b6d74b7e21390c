/*
 * Runs calls from other threads on the thread that owns the object, by pairing a mutex-guarded
 * list of pending calls with posted Qt events. Deliver and Post add an entry and post an event for
 * it; customEvent later takes the entry off the list, runs the call and wakes the worker. An entry
 * goes from Waiting to Running to Done, or from Waiting to Cancelled when Close gets there first.
 * These state changes are made under the shared mutex, so just one of the two wins.
 */
#include "handover.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace uikit {

namespace {
const QEvent::Type kDeliveryEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
}

// Held jointly by the list, the event and a waiting worker, so it lasts until the last of them
// lets go.
struct HandOver::Pending {
    enum class State { Waiting, Running, Done, Cancelled };
    std::function<void()> call;
    State state = State::Waiting;
    std::condition_variable changed;
};

// Shared with every waiting worker, so a worker released by the destructor never touches freed memory.
struct HandOver::Shared {
    std::mutex mutex;
    bool open = true;
    std::list<std::shared_ptr<Pending>> waiting;
};

class HandOver::DeliveryEvent : public QEvent {
public:
    explicit DeliveryEvent(std::shared_ptr<Pending> pending)
        : QEvent(kDeliveryEventType), m_pending(std::move(pending)) {}
    const std::shared_ptr<Pending>& Get() const { return m_pending; }

private:
    std::shared_ptr<Pending> m_pending;
};

HandOver::HandOver(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>()) {}

HandOver::~HandOver() {
    Close();
}

bool HandOver::Deliver(const std::function<void()>& call) {
    // Waiting here for an event that this same thread must process would never end, so the call
    // runs directly. IsOpen has released the lock by then, so the call may use Close.
    if (QThread::currentThread() == thread()) {
        if (!IsOpen())
            return false;
        call();
        return true;
    }
    const std::shared_ptr<Shared> shared = m_shared;
    auto pending = std::make_shared<Pending>();
    pending->call = call;
    {
        std::lock_guard lock(shared->mutex);
        if (!shared->open)
            return false;
        shared->waiting.push_back(pending);
    }
    // Posted outside the lock so the window thread never wakes only to wait for it.
    QCoreApplication::postEvent(this, new DeliveryEvent(pending));
    std::unique_lock lock(shared->mutex);
    // The state is tested before sleeping, so a call that finished before this point is not
    // missed.
    pending->changed.wait(lock, [&] {
        return pending->state == Pending::State::Done || pending->state == Pending::State::Cancelled;
    });
    return pending->state == Pending::State::Done;
}

void HandOver::Post(const std::function<void()>& call) {
    auto pending = std::make_shared<Pending>();
    pending->call = call;
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->open)
            return;
        m_shared->waiting.push_back(pending);
    }
    QCoreApplication::postEvent(this, new DeliveryEvent(pending));
}

void HandOver::Close() {
    std::list<std::shared_ptr<Pending>> released;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->open = false;
        for (auto& pending : m_shared->waiting) {
            if (pending->state == Pending::State::Waiting) {
                pending->state = Pending::State::Cancelled;
                released.push_back(pending);
            }
        }
    }
    for (auto& pending : released)
        pending->changed.notify_all();
}

void HandOver::Open() {
    std::lock_guard lock(m_shared->mutex);
    // Entries cancelled earlier stay cancelled: their events may still arrive but run nothing.
    m_shared->open = true;
}

bool HandOver::IsOpen() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->open;
}

void HandOver::customEvent(QEvent* event) {
    if (event->type() != kDeliveryEventType)
        return;
    const auto pending = static_cast<DeliveryEvent*>(event)->Get();
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->waiting.remove(pending);
        if (pending->state != Pending::State::Waiting)
            return;  // cancelled by Close
        pending->state = Pending::State::Running;
    }
    // The call may close this hand-over or stop the transport; the lock is not held meanwhile.
    pending->call();
    {
        std::lock_guard lock(m_shared->mutex);
        pending->state = Pending::State::Done;
    }
    // After Post nobody waits on this, and the notification has no effect.
    pending->changed.notify_all();
}

}  // namespace uikit
