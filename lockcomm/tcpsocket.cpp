#include "tcpsocket.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLoggingCategory>

// Off unless enabled, e.g. QT_LOGGING_RULES="lockcomm.tcpsocket.debug=true".
Q_LOGGING_CATEGORY(lcTcpSocket, "lockcomm.tcpsocket", QtWarningMsg)

namespace {
constexpr auto kAcceptWait = std::chrono::milliseconds(500);
constexpr auto kWorkerWait = std::chrono::milliseconds(50);
// Room for a whole cabinet of boards reconnecting at once: a short queue makes the kernel drop
// their connection requests, and each such board then waits seconds before it tries again.
constexpr int kBacklog = SOMAXCONN;
}  // namespace

struct CTCPSocket::Connection {
    platform::UniqueFd fd;
    platform::WakeEvent wake;
    std::string address;
    std::mutex sendMutex;
    bool finished = true;  // no worker runs for it; guarded by the socket's mutex
};

CTCPSocket::CTCPSocket(int slotCount, bool debugTraces)
    : m_debugTraces(debugTraces), m_slots(static_cast<std::size_t>(std::clamp(slotCount, 0, kMaxSlots))) {}

CTCPSocket::~CTCPSocket() {
    Stop();
    ClearListening();
    // Threads whose bounded wait ran out still use this object: they end once their owner's
    // hand-over has returned, which the owner guarantees by closing it before destroying us.
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [this] { return m_liveThreads == 0; });
}

bool CTCPSocket::Listen(int port) {
    if (m_listening.load())
        return false;
    int error = 0;
    platform::UniqueFd fd = platform::ListenTcp4(static_cast<std::uint16_t>(port), kBacklog, error);
    if (!fd.Valid()) {
        m_lastError = error;
        return false;
    }
    m_port = platform::LocalPort(fd.Get());
    m_listenFd = std::move(fd);
    m_listening = true;
    return true;
}

bool CTCPSocket::Start(NotifyCallback linkCallback, NotifyCallback dataCallback, void* owner) {
    if (!m_listening.load() || m_running.load() || !m_listenFd.Valid())
        return false;
    m_linkCallback = std::move(linkCallback);
    m_dataCallback = std::move(dataCallback);
    m_owner = owner;
    m_acceptWake = std::make_unique<platform::WakeEvent>();
    if (!m_acceptWake->Valid()) {
        m_lastError = errno;
        return false;
    }
    m_running = true;
    m_acceptDone = std::make_shared<std::atomic<bool>>(false);
    try {
        {
            std::lock_guard lock(m_mutex);
            ++m_liveThreads;
        }
        m_acceptThread = std::thread([this, done = m_acceptDone, generation = ++m_generation] {
            AcceptLoop(generation);
            std::lock_guard lock(m_mutex);
            *done = true;
            --m_liveThreads;
            m_finished.notify_all();
        });
    } catch (const std::system_error& e) {
        std::lock_guard lock(m_mutex);
        --m_liveThreads;
        m_running = false;
        m_lastError = e.code().value();
        return false;
    }
    return true;
}

bool CTCPSocket::Stop() {
    if (!m_listening.load() || !m_running.load())
        return false;
    m_running = false;
    m_acceptWake->Signal();
    if (m_acceptThread.joinable()) {
        std::unique_lock lock(m_mutex);
        const bool ended = m_finished.wait_for(lock, kAcceptWait, [this] { return m_acceptDone->load(); });
        lock.unlock();
        if (ended)
            m_acceptThread.join();
        else
            m_acceptThread.detach();  // blocked in a notification; counted in m_liveThreads
    }
    if (m_listenFd.Valid())
        ::shutdown(m_listenFd.Get(), SHUT_RD);
    m_listenFd.Reset();

    for (int slot = 0; slot < SlotCount(); ++slot) {
        if (auto connection = DetachSlot(slot)) {
            WaitFinished(connection, kWorkerWait);
            ::shutdown(connection->fd.Get(), SHUT_RDWR);
        }
    }
    std::lock_guard lock(m_mutex);
    m_connectedCount = 0;
    return true;
}

void CTCPSocket::ClearListening() {
    m_listening = false;
    m_listenFd.Reset();
}

void CTCPSocket::DisconnectClient(int slot) {
    if (slot < 0 || slot >= SlotCount())
        return;
    if (auto connection = DetachSlot(slot)) {
        WaitFinished(connection, kWorkerWait);
        ::shutdown(connection->fd.Get(), SHUT_RDWR);
        std::lock_guard lock(m_mutex);
        --m_connectedCount;
    }
}

bool CTCPSocket::Send(int slot, const void* data, std::size_t size) {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(m_mutex);
        if (slot < 0 || slot >= SlotCount() || !m_slots[slot].inUse)
            return false;
        connection = m_slots[slot].connection;
    }
    // The connection's descriptor stays open while we hold it, so it can never be another socket.
    std::lock_guard sendLock(connection->sendMutex);
    int error = 0;
    if (!platform::SendAll(connection->fd.Get(), data, size, error)) {
        m_lastError = error;
        return false;
    }
    return true;
}

bool CTCPSocket::IsInUse(int slot) const {
    std::lock_guard lock(m_mutex);
    return slot >= 0 && slot < SlotCount() && m_slots[slot].inUse;
}

std::string CTCPSocket::PeerAddress(int slot) const {
    std::lock_guard lock(m_mutex);
    if (slot < 0 || slot >= SlotCount() || !m_slots[slot].connection)
        return {};
    return m_slots[slot].connection->address;
}

int CTCPSocket::ConnectedCount() const {
    std::lock_guard lock(m_mutex);
    return m_connectedCount;
}

void CTCPSocket::AcceptLoop(int generation) {
    const auto current = [&] { return m_running.load() && m_generation.load() == generation; };
    while (current()) {
        const auto waited = platform::WaitReadable(m_listenFd.Get(), *m_acceptWake);
        if (waited != platform::WaitResult::Readable || !current())
            return;
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        platform::UniqueFd fd(::accept4(m_listenFd.Get(), reinterpret_cast<sockaddr*>(&peer), &peerLength,
                                        SOCK_CLOEXEC));
        if (!fd.Valid()) {
            m_lastError = errno;
            // Out of descriptors leaves the listener readable: breathe instead of spinning.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        int slot = -1;
        {
            std::lock_guard lock(m_mutex);
            for (int i = 0; i < SlotCount(); ++i) {
                if (!m_slots[i].inUse && !m_slots[i].connection) {
                    slot = i;
                    break;
                }
            }
        }
        if (slot < 0)
            continue;  // all slots taken: the new connection is closed at once, unreported

        const int on = 1;
        ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto connection = std::make_shared<Connection>();
        connection->fd = std::move(fd);
        connection->address = platform::FormatPeerAddress(ntohl(peer.sin_addr.s_addr));
        {
            // The slot is the board's before the owner hears of it, so the owner may already
            // send to it or close it while handling the notification.
            std::lock_guard lock(m_mutex);
            m_slots[slot].connection = connection;
            m_slots[slot].inUse = true;
            ++m_connectedCount;
        }
        Trace("%s已经连接! 序号%d", connection->address, slot);
        if (m_linkCallback) {
            char link[kLinkNotificationSize];
            BuildLinkNotification(link, connection->address, 'C', slot);
            Notify(m_linkCallback, link, kLinkNotificationSize);
        }

        std::lock_guard lock(m_mutex);
        if (!current())
            return;  // stopped while the owner handled the notification; Stop closed the slot
        if (!(m_slots[slot].inUse && m_slots[slot].connection == connection))
            continue;  // the owner closed it meanwhile
        try {
            ++m_liveThreads;
            connection->finished = false;
            std::thread(&CTCPSocket::WorkerLoop, this, slot, connection).detach();
        } catch (const std::system_error& e) {
            --m_liveThreads;
            connection->finished = true;
            m_lastError = e.code().value();
            m_slots[slot] = Slot{};
            --m_connectedCount;
        }
    }
}

void CTCPSocket::WorkerLoop(int slot, std::shared_ptr<Connection> connection) {
    char buffer[kDataHeaderSize + kReceiveSize];
    const std::string& address = connection->address;
    for (;;) {
        const auto waited = platform::WaitReadable(connection->fd.Get(), connection->wake);
        if (waited == platform::WaitResult::Woken || !Owns(slot, connection))
            break;
        const ssize_t n = waited == platform::WaitResult::Failed
                              ? -1
                              : ::recv(connection->fd.Get(), buffer + kDataHeaderSize, kReceiveSize, 0);
        if (n > 0) {
            Trace("收到%s数据%d字节! 序号%d", address, static_cast<int>(n), slot);
            if (m_dataCallback) {
                char number[8];
                std::snprintf(number, sizeof number, "%3d", slot);
                buffer[0] = 'S';
                std::memcpy(buffer + kAddressOffset, address.data(), kAddressLength);
                std::memcpy(buffer + 16, number, 3);
                buffer[19] = '\0';
                buffer[20] = '\0';
                Notify(m_dataCallback, buffer, kDataHeaderSize + static_cast<int>(n));
            }
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (!Owns(slot, connection))
            break;  // the owner closed it meanwhile: no notification
        char link[kLinkNotificationSize];
        BuildLinkNotification(link, address, 'D', slot);
        if (n == 0) {
            Trace("%s正常断开! 序号%d", address, slot);
            if (m_linkCallback)
                Notify(m_linkCallback, link, kLinkNotificationSize);
            ReleaseSlot(slot, connection);
        } else {
            m_lastError = errno;
            ReleaseSlot(slot, connection);
            Trace("%s出错断开! 序号%d", address, slot);
            if (m_linkCallback)
                Notify(m_linkCallback, link, kLinkNotificationSize);
        }
        break;
    }
    std::lock_guard lock(m_mutex);
    connection->finished = true;
    --m_liveThreads;
    m_finished.notify_all();
}

bool CTCPSocket::Owns(int slot, const std::shared_ptr<Connection>& connection) const {
    std::lock_guard lock(m_mutex);
    return m_slots[slot].inUse && m_slots[slot].connection == connection;
}

bool CTCPSocket::ReleaseSlot(int slot, const std::shared_ptr<Connection>& connection) {
    std::lock_guard lock(m_mutex);
    if (m_slots[slot].connection != connection)
        return false;
    m_slots[slot] = Slot{};
    --m_connectedCount;
    ::shutdown(connection->fd.Get(), SHUT_RDWR);
    return true;
}

std::shared_ptr<CTCPSocket::Connection> CTCPSocket::DetachSlot(int slot) {
    std::lock_guard lock(m_mutex);
    if (!m_slots[slot].inUse)
        return nullptr;
    auto connection = std::move(m_slots[slot].connection);
    m_slots[slot] = Slot{};
    connection->wake.Signal();
    return connection;
}

bool CTCPSocket::WaitFinished(const std::shared_ptr<Connection>& connection, std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    return m_finished.wait_for(lock, limit, [&] { return connection->finished; });
}

void CTCPSocket::Notify(const NotifyCallback& callback, const char* buffer, int length) {
    callback(buffer, length, m_owner);
}

void CTCPSocket::BuildLinkNotification(char* out, const std::string& address, char kind, int slot) const {
    char number[8];
    std::snprintf(number, sizeof number, "%3d", slot);
    out[0] = 'S';
    std::memcpy(out + kAddressOffset, address.data(), kAddressLength);
    out[16] = kind;
    std::memcpy(out + 17, number, 3);
    out[20] = '\0';
    out[21] = '\0';
}

void CTCPSocket::Trace(const char* format, const std::string& address, int a, int b) const {
    if (!m_debugTraces || !lcTcpSocket().isDebugEnabled())
        return;
    char text[256];
    if (b < 0)
        std::snprintf(text, sizeof text, format, address.c_str(), a);
    else
        std::snprintf(text, sizeof text, format, address.c_str(), a, b);
    qCDebug(lcTcpSocket, "TCPSocket: %s", text);
}
