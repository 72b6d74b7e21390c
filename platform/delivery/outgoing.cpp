#include "outgoing.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <sys/socket.h>

#include "delivery.h"

namespace platform {

namespace {

bool NothingNow(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == EINTR;
}

}  // namespace

struct OutgoingQueue::Shared {
    std::mutex mutex;
    std::deque<Entry> waiting;
    std::deque<Entry> finished;  // reports not yet run, oldest first
    std::size_t waitingBytes = 0;
    bool failed = false;
    int failure = 0;
    bool takePosted = false;
    Delivery* owner = nullptr;

    static void Take(const std::shared_ptr<Shared>& shared) {
        for (;;) {
            Entry entry;
            {
                std::lock_guard lock(shared->mutex);
                shared->takePosted = false;
                if (shared->finished.empty())
                    return;
                entry = std::move(shared->finished.front());
                shared->finished.pop_front();
            }
            // A report may send again, or close: nothing is held while it runs.
            if (entry.report)
                entry.report(entry.bytes.data(), entry.written, entry.error);
        }
    }
};

OutgoingQueue::OutgoingQueue(std::size_t limit, Line line)
    : m_limit(limit), m_line(line), m_shared(std::make_shared<Shared>()) {}

OutgoingQueue::~OutgoingQueue() = default;

void OutgoingQueue::SetOwner(Delivery* owner) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->owner = owner;
    m_shared->takePosted = false;
}

bool OutgoingQueue::Send(const std::uint8_t* bytes, std::size_t size, Report report, const WriteStep& write,
                         std::vector<std::uint8_t> where) {
    Entry entry{std::vector<std::uint8_t>(bytes, bytes + size), std::move(where), std::move(report), 0, 0};
    std::unique_lock writing(m_writeMutex, std::defer_lock);
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->failed || size > m_limit - std::min(m_limit, m_shared->waitingBytes))
            return false;
        // Straight to the line only when nothing waits before it, no report is still due (the
        // order of reports is the order of sends) and no other thread writes just now.
        const bool direct = write && m_shared->waiting.empty() && m_shared->finished.empty() && writing.try_lock();
        if (!direct) {
            m_shared->waitingBytes += size;
            m_shared->waiting.push_back(std::move(entry));
            return true;
        }
    }
    int failure = 0;
    while (entry.written < entry.bytes.size()) {
        int error = 0;
        const ssize_t n =
            write(entry.bytes.data() + entry.written, entry.bytes.size() - entry.written, entry.where, error);
        if (n > 0) {
            entry.written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && error == EINTR)
            continue;
        if (n < 0 && !NothingNow(error))
            failure = error;
        break;  // failed, or the line is full and the rest waits
    }
    std::lock_guard lock(m_shared->mutex);
    if (failure == 0 && entry.written < entry.bytes.size()) {
        m_shared->waitingBytes += entry.bytes.size() - entry.written;
        m_shared->waiting.push_back(std::move(entry));
        return true;
    }
    // Reported by the owner's next TakeReports, outside whatever lock the caller holds now.
    entry.error = failure;
    m_shared->finished.push_back(std::move(entry));
    if (failure != 0 && m_line == Line::Stream) {
        m_shared->failed = true;
        m_shared->failure = failure;
    }
    return true;
}

void OutgoingQueue::FinishFrontLocked(int error) {
    Entry& front = m_shared->waiting.front();
    front.error = error;
    m_shared->waitingBytes -= front.bytes.size() - front.written;
    m_shared->finished.push_back(std::move(front));
    m_shared->waiting.pop_front();
}

int OutgoingQueue::Flush(const WriteStep& write) {
    std::lock_guard writing(m_writeMutex);
    int failure = 0;
    bool finishedAny = false;
    for (;;) {
        const std::uint8_t* data = nullptr;
        std::size_t left = 0;
        const std::vector<std::uint8_t>* where = nullptr;
        {
            std::lock_guard lock(m_shared->mutex);
            if (m_shared->waiting.empty() || m_shared->failed)
                break;
            // Only this writer takes entries off the front, so the front stays put while it writes.
            Entry& front = m_shared->waiting.front();
            data = front.bytes.data() + front.written;
            left = front.bytes.size() - front.written;
            where = &front.where;
            if (left == 0) {
                FinishFrontLocked(0);
                finishedAny = true;
                continue;
            }
        }
        int error = 0;
        const ssize_t n = write(data, left, *where, error);
        if (n < 0 && error == EINTR)
            continue;
        if (n < 0 && NothingNow(error))
            break;
        std::lock_guard lock(m_shared->mutex);
        if (n < 0) {
            FinishFrontLocked(error);
            finishedAny = true;
            if (m_line == Line::Datagrams)
                continue;
            failure = error;
            m_shared->failed = true;
            m_shared->failure = error;
            break;
        }
        if (n == 0)
            break;
        Entry& front = m_shared->waiting.front();
        front.written += static_cast<std::size_t>(n);
        m_shared->waitingBytes -= static_cast<std::size_t>(n);
        if (front.written == front.bytes.size()) {
            FinishFrontLocked(0);
            finishedAny = true;
        }
    }
    if (finishedAny)
        PostTake();
    return failure;
}

void OutgoingQueue::PostTake() {
    Delivery* owner = nullptr;
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->takePosted && m_shared->owner && !m_shared->finished.empty()) {
            m_shared->takePosted = true;
            owner = m_shared->owner;
        }
    }
    if (owner)
        owner->Post([weak = std::weak_ptr<Shared>(m_shared)] {
            if (const auto shared = weak.lock())
                Shared::Take(shared);
        });
}

void OutgoingQueue::DropToOwner() {
    {
        std::lock_guard writing(m_writeMutex);
        std::lock_guard lock(m_shared->mutex);
        while (!m_shared->waiting.empty())
            FinishFrontLocked(ECANCELED);
        m_shared->failed = false;
        m_shared->failure = 0;
    }
    PostTake();
}

void OutgoingQueue::TakeReports() {
    Shared::Take(m_shared);
}

void OutgoingQueue::Clear() {
    std::deque<Entry> due;
    std::deque<Entry> dropped;
    {
        std::lock_guard writing(m_writeMutex);
        std::lock_guard lock(m_shared->mutex);
        due.swap(m_shared->finished);
        dropped.swap(m_shared->waiting);
        m_shared->waitingBytes = 0;
        m_shared->failed = false;
        m_shared->failure = 0;
        m_shared->takePosted = false;
    }
    for (Entry& entry : due) {
        if (entry.report)
            entry.report(entry.bytes.data(), entry.written, entry.error);
    }
    for (Entry& entry : dropped) {
        if (entry.report)
            entry.report(entry.bytes.data(), entry.written, ECANCELED);
    }
}

void OutgoingQueue::Discard() {
    std::lock_guard writing(m_writeMutex);
    std::lock_guard lock(m_shared->mutex);
    m_shared->finished.clear();
    m_shared->waiting.clear();
    m_shared->waitingBytes = 0;
    m_shared->failed = false;
    m_shared->failure = 0;
    m_shared->takePosted = false;
}

int OutgoingQueue::Failure() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->failure;
}

bool OutgoingQueue::Waiting() const {
    std::lock_guard lock(m_shared->mutex);
    return !m_shared->waiting.empty();
}

std::size_t OutgoingQueue::WaitingBytes() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->waitingBytes;
}

OutgoingQueue::WriteStep SocketSendStep(int fd) {
    return [fd](const std::uint8_t* bytes, std::size_t size, const std::vector<std::uint8_t>&, int& error) -> ssize_t {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        error = n < 0 ? errno : 0;
        return n;
    };
}

OutgoingQueue::WriteStep SocketSendToStep(int fd) {
    return [fd](const std::uint8_t* bytes, std::size_t size, const std::vector<std::uint8_t>& where,
                int& error) -> ssize_t {
        const ssize_t n =
            ::sendto(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(where.data()),
                     static_cast<socklen_t>(where.size()));
        error = n < 0 ? errno : 0;
        return n;
    };
}

}  // namespace platform
