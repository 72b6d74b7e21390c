#include "batchedhandover.h"

#include <cstring>
#include <ctime>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace uikit {

namespace {
const QEvent::Type kArmEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

struct RecordHeader {
    int kind;
    int length;
    timespec arrived;  // when the worker handed it over
};
}  // namespace

// Shared with the workers, so one released by the destructor never touches freed memory.
struct BatchedHandOver::Shared {
    std::mutex mutex;
    std::condition_variable room;
    std::vector<char> queue;  // records: RecordHeader, then its bytes
    std::size_t capacity = 0;
    bool open = true;
    bool armed = false;  // the owner has been told, or its tick runs
};

BatchedHandOver::BatchedHandOver(int batchMs, std::size_t capacityBytes, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()), m_timer(new QTimer(this)) {
    m_shared->capacity = capacityBytes;
    m_timer->setInterval(batchMs);
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer, &QTimer::timeout, this, &BatchedHandOver::OnTick);
}

BatchedHandOver::~BatchedHandOver() {
    Close();
}

bool BatchedHandOver::Push(int kind, const char* bytes, int length) {
    if (length < 0)
        return false;
    timespec arrived{};
    clock_gettime(CLOCK_REALTIME, &arrived);  // before any wait for room
    const std::shared_ptr<Shared> shared = m_shared;
    const std::size_t size = sizeof(RecordHeader) + static_cast<std::size_t>(length);
    bool wake = false;
    {
        std::unique_lock lock(shared->mutex);
        // A record larger than the whole queue still goes in, alone.
        shared->room.wait(lock, [&] {
            return !shared->open || shared->queue.empty() || shared->queue.size() + size <= shared->capacity;
        });
        if (!shared->open)
            return false;
        const RecordHeader header{kind, length, arrived};
        const std::size_t at = shared->queue.size();
        shared->queue.resize(at + size);
        std::memcpy(shared->queue.data() + at, &header, sizeof header);
        if (length > 0)
            std::memcpy(shared->queue.data() + at + sizeof header, bytes, static_cast<std::size_t>(length));
        wake = !shared->armed;
        shared->armed = true;
    }
    // Only the first notification of a quiet spell wakes the owner; its tick takes the rest.
    if (wake)
        QCoreApplication::postEvent(this, new QEvent(kArmEventType));
    return true;
}

void BatchedHandOver::customEvent(QEvent* event) {
    if (event->type() == kArmEventType && !m_timer->isActive())
        m_timer->start();
}

bool BatchedHandOver::Take(std::vector<char>& out, bool disarmWhenEmpty) {
    out.clear();
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->queue.empty()) {
            if (disarmWhenEmpty)
                m_shared->armed = false;
            return false;
        }
        out.swap(m_shared->queue);
    }
    m_shared->room.notify_all();
    return true;
}

void BatchedHandOver::OnTick() {
    if (m_draining)
        return;
    m_draining = true;
    if (Take(m_batch, true)) {
        Handle(m_batch);
    } else {
        // A quiet batch interval: the tick stops; the next Push arms it again.
        m_timer->stop();
    }
    m_draining = false;
}

void BatchedHandOver::Drain() {
    if (m_draining)
        return;
    m_draining = true;
    // The tick, if running, goes on and finds the queue empty or taken up again.
    if (Take(m_batch, false))
        Handle(m_batch);
    m_draining = false;
}

void BatchedHandOver::Handle(const std::vector<char>& batch) {
    std::size_t at = 0;
    while (at + sizeof(RecordHeader) <= batch.size()) {
        RecordHeader header;
        std::memcpy(&header, batch.data() + at, sizeof header);
        at += sizeof header;
        m_arrived = header.arrived;
        if (m_handler)
            m_handler(header.kind, batch.data() + at, header.length);
        at += static_cast<std::size_t>(header.length);
    }
    if (m_batchHook)
        m_batchHook();
}

void BatchedHandOver::Close() {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->open = false;
    }
    m_shared->room.notify_all();
}

void BatchedHandOver::Open() {
    std::lock_guard lock(m_shared->mutex);
    m_shared->open = true;
    m_shared->queue.clear();
}

}  // namespace uikit
