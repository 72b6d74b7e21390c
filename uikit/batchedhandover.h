#pragma once

#include <condition_variable>
#include <ctime>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QObject>

class QTimer;

namespace uikit {

/// Carries notifications from a worker thread to the thread that owns this object (the window
/// thread) in batches, so a steady stream of small notifications wakes the window once a batch
/// instead of once each. Every notification is copied, kept in arrival order and handled on the
/// owning thread at most one batch interval after it came. The queue is bounded: a worker that
/// finds it full waits until the owner has taken it, as it would wait for a sent window message.
class BatchedHandOver : public QObject {
public:
    /// Handles one notification on the owning thread; the bytes are valid during the call only.
    using Handler = std::function<void(int kind, const char* bytes, int length)>;

    BatchedHandOver(int batchMs, std::size_t capacityBytes, QObject* parent = nullptr);
    ~BatchedHandOver() override;

    void SetHandler(Handler handler) { m_handler = std::move(handler); }
    /// Runs after every batch that handled something, so the window repaints once for all of it.
    void SetBatchHook(std::function<void()> hook) { m_batchHook = std::move(hook); }

    /// Worker thread: queues a copy with the moment it came; false when closed (nothing queued).
    bool Push(int kind, const char* bytes, int length);
    /// During a handler: when its notification was pushed (the real-time clock), so what is shown
    /// a batch later still tells when it happened.
    timespec ArrivedAt() const { return m_arrived; }
    /// Owning thread: handles everything queued now, in order. Does nothing inside a handler, so
    /// a batch is never overtaken by the notifications that came after it.
    void Drain();
    /// Refuses new notifications and releases workers waiting for room; queued ones stay for Drain.
    void Close();
    /// Accepts notifications again, dropping any left from before.
    void Open();

protected:
    void customEvent(QEvent* event) override;

private:
    struct Shared;
    void OnTick();
    /// Takes the queue; false when it was empty (the tick then stops until the next Push).
    bool Take(std::vector<char>& out, bool disarmWhenEmpty);
    void Handle(const std::vector<char>& batch);

    std::shared_ptr<Shared> m_shared;
    QTimer* m_timer;
    Handler m_handler;
    std::function<void()> m_batchHook;
    std::vector<char> m_batch;  // owning thread: the batch being handled (kept for its capacity)
    bool m_draining = false;
    timespec m_arrived{};
};

}  // namespace uikit
