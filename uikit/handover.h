#pragma once

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include <QObject>

#include "delivery.h"

namespace uikit {

/// Hands a call from a worker thread to the thread that owns this object (the window thread) and
/// waits until it has run, as a sent window message would. Close() refuses new deliveries and
/// releases every waiting worker, so a window can stop a transport whose worker is blocked here.
class HandOver : public QObject, public platform::Delivery {
public:
    explicit HandOver(QObject* parent = nullptr);
    ~HandOver() override;

    /// Runs call on the owning thread and waits for it; false when closed (the call did not run).
    /// Called on the owning thread itself, the call runs at once.
    bool Deliver(const std::function<void()>& call) override;
    /// Queues call for the owning thread without waiting (a posted window message).
    void Post(const std::function<void()>& call) override;

    /// Refuses new deliveries and cancels those not yet started; one already running completes.
    void Close();
    /// Accepts deliveries again (a transport is being restarted).
    void Open();
    bool IsOpen() const;

    void Interrupt() override { Close(); }
    void Resume() override { Open(); }

protected:
    void customEvent(QEvent* event) override;

private:
    struct Pending;
    struct Shared;
    class DeliveryEvent;

    std::shared_ptr<Shared> m_shared;
};

}  // namespace uikit
