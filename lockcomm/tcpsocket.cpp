#include "tcpsocket.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLoggingCategory>

#include "reactordriver.h"

// Off unless enabled, e.g. QT_LOGGING_RULES="lockcomm.tcpsocket.debug=true".
Q_LOGGING_CATEGORY(lcTcpSocket, "lockcomm.tcpsocket", QtWarningMsg)

namespace {
constexpr auto kLoopWait = std::chrono::milliseconds(500);
// When even the spare descriptor cannot be had back, the listener rests this long (or until a
// board leaves) instead of waking the loop for a connection it cannot take.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// Room for a whole cabinet of boards reconnecting at once: a short queue makes the kernel drop
// their connection requests, and each such board then waits seconds before it tries again.
constexpr int kBacklog = SOMAXCONN;

platform::UniqueFd SpareDescriptor() {
    return platform::UniqueFd(::eventfd(0, EFD_CLOEXEC));
}
}  // namespace

struct CTCPSocket::Connection {
    platform::UniqueFd fd;
    std::string address;
    std::mutex sendMutex;
    // What the board has not taken yet: written by the loop as it takes more, so a send never
    // waits for a board (on the window thread or the loop's).
    platform::OutgoingQueue out;
    bool watchingWrites = false;  // under sendMutex
};

CTCPSocket::CTCPSocket(int slotCount, bool debugTraces)
    : m_debugTraces(debugTraces), m_slots(static_cast<std::size_t>(std::clamp(slotCount, 0, kMaxSlots))) {}

CTCPSocket::~CTCPSocket() {
    Stop();
    ClearListening();
    // A loop still inside a hand-over uses this object: it ends once the owner's hand-over has
    // returned, which the owner guarantees by closing it before destroying us.
    std::shared_ptr<platform::Reactor> reactor;
    std::vector<std::shared_ptr<platform::Reactor>> retired;
    {
        std::lock_guard lock(m_mutex);
        reactor = std::move(m_reactor);
        retired.swap(m_retired);
    }
    reactor.reset();
    retired.clear();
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

bool CTCPSocket::Start(NotifyCallback linkCallback, NotifyCallback dataCallback, void* owner, Serving serving) {
    if (!m_listening.load() || m_running.load() || !m_listenFd.Valid())
        return false;
    m_linkCallback = std::move(linkCallback);
    m_dataCallback = std::move(dataCallback);
    m_owner = owner;
    if (!m_spareFd.Valid())
        m_spareFd = SpareDescriptor();
    m_acceptPaused = false;
    m_outOfDescriptors = false;
    m_watchedListenFd = m_listenFd.Get();

    auto reactor = std::make_shared<platform::Reactor>();
    const int generation = ++m_generation;
    int error = 0;
    if (!reactor->Add(
            m_listenFd.Get(), platform::Reactor::kReadable,
            [this, generation](platform::Reactor::Events) { OnAcceptable(generation); }, error)) {
        m_lastError = error;
        return false;
    }
    // In place before the loop runs: its first board may arrive at once.
    const std::shared_ptr<platform::Reactor> loop = reactor;
    std::shared_ptr<platform::Reactor> previous;  // ended in Stop; its descriptors are released
    std::vector<std::shared_ptr<platform::Reactor>> over;
    {
        std::lock_guard lock(m_mutex);
        previous = std::move(m_reactor);
        m_reactor = std::move(reactor);
        // Loops retired by an earlier Stop that have ended since give their descriptors back.
        const auto ended = std::partition(m_retired.begin(), m_retired.end(), [](const auto& retired) {
            return !retired->Join(std::chrono::milliseconds(0));
        });
        std::move(ended, m_retired.end(), std::back_inserter(over));
        m_retired.erase(ended, m_retired.end());
    }
    m_running = true;
    bool started = false;
    if (serving == Serving::CallerEventLoop) {
        m_driver = platform::ReactorDriver::Start(loop, error);
        started = m_driver != nullptr;
    } else {
        started = loop->Start(error);
    }
    if (!started) {
        m_running = false;
        m_lastError = error;
        std::lock_guard lock(m_mutex);
        m_reactor.reset();
        return false;
    }
    return true;
}

bool CTCPSocket::Stop() {
    if (!m_listening.load() || !m_running.load())
        return false;
    m_running = false;
    std::shared_ptr<platform::Reactor> reactor;
    {
        std::lock_guard lock(m_mutex);
        reactor = m_reactor;
    }
    bool ended = true;
    if (reactor) {
        reactor->Quit();
        // False while the loop waits in a hand-over to us, or (driven by our own event loop)
        // when we are called from inside one of its notifications; never waits for the latter.
        ended = reactor->Join(kLoopWait);
        reactor->Remove(m_listenFd.Get());
    }
    if (m_driver) {
        m_driver->Release();  // keeps the reactor until a dispatch under way has returned
        m_driver = nullptr;
    }
    if (m_listenFd.Valid())
        ::shutdown(m_listenFd.Get(), SHUT_RD);
    m_listenFd.Reset();

    std::vector<std::shared_ptr<Connection>> closed;
    std::shared_ptr<platform::Reactor> finished;
    {
        std::lock_guard lock(m_mutex);
        for (int slot = 0; slot < SlotCount(); ++slot) {
            if (auto connection = DetachSlotLocked(slot))
                closed.push_back(std::move(connection));
        }
        m_connectedCount = 0;
        if (!ended)
            m_retired.push_back(std::move(m_reactor));
        else
            finished = std::move(m_reactor);
    }
    // Descriptors close here, or when a retired loop lets go of the connection it is handling.
    closed.clear();
    finished.reset();
    return true;
}

void CTCPSocket::ClearListening() {
    m_listening = false;
    m_listenFd.Reset();
}

void CTCPSocket::DisconnectClient(int slot) {
    if (slot < 0 || slot >= SlotCount())
        return;
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(m_mutex);
        connection = DetachSlotLocked(slot);
        if (!connection)
            return;
        --m_connectedCount;
        // A listener resting for want of descriptors may take the next board now.
        if (m_reactor) {
            const int generation = m_generation.load();
            m_reactor->Post([this, generation] { ResumeAccepting(generation); });
        }
    }
    // No wait for the loop: it may be inside a hand-over to the very thread calling us.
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
    {
        std::lock_guard sendLock(connection->sendMutex);
        const int fd = connection->fd.Get();
        if (!connection->out.Send(static_cast<const std::uint8_t*>(data), size, SendFailure(),
                                  platform::SocketSendStep(fd))) {
            m_lastError = connection->out.Failure() != 0 ? connection->out.Failure() : ENOBUFS;
            return false;
        }
        if (const int failure = connection->out.Failure()) {
            m_lastError = failure;
            connection->out.TakeReports();
            return false;
        }
        if (connection->out.Waiting())
            WatchWritesLocked(*connection, true);
    }
    connection->out.TakeReports();  // sends already through: nothing is kept of them
    return true;
}

platform::OutgoingQueue::Report CTCPSocket::SendFailure() {
    return [this](const std::uint8_t*, std::size_t, int error) {
        if (error != 0 && error != ECANCELED)
            m_lastError = error;
    };
}

void CTCPSocket::WatchWritesLocked(Connection& connection, bool on) {
    std::shared_ptr<platform::Reactor> reactor;
    {
        std::lock_guard lock(m_mutex);
        reactor = m_reactor;
    }
    if (!reactor || connection.watchingWrites == on)
        return;
    int error = 0;
    const platform::Reactor::Events events = platform::Reactor::kReadable | (on ? platform::Reactor::kWritable : 0);
    if (reactor->Modify(connection.fd.Get(), events, error))
        connection.watchingWrites = on;
}

void CTCPSocket::WriteWaiting(const std::shared_ptr<Connection>& connection) {
    {
        std::lock_guard sendLock(connection->sendMutex);
        connection->out.Flush(platform::SocketSendStep(connection->fd.Get()));
        if (!connection->out.Waiting() || connection->out.Failure() != 0)
            WatchWritesLocked(*connection, false);
    }
    connection->out.TakeReports();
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

bool CTCPSocket::Current(int generation) const {
    return m_running.load() && m_generation.load() == generation;
}

void CTCPSocket::OnAcceptable(int generation) {
    if (!Current(generation))
        return;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    platform::UniqueFd fd(
        ::accept4(m_watchedListenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC));
    if (!fd.Valid()) {
        const int error = errno;
        m_lastError = error;
        if (error == EMFILE || error == ENFILE) {
            if (!m_outOfDescriptors)
                qCWarning(lcTcpSocket, "TCPSocket: accept: %s; boards are turned away until descriptors free",
                          std::strerror(error));
            m_outOfDescriptors = true;
            ShedPendingConnection();
        } else if (error == ENOBUFS || error == ENOMEM) {
            PauseAccepting();
        }
        return;  // anything else (a board that gave up, a signal): the next wait tells
    }
    if (m_outOfDescriptors) {
        qCWarning(lcTcpSocket, "TCPSocket: accepting boards again");
        m_outOfDescriptors = false;
    }
    int slot = -1;
    {
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < SlotCount(); ++i) {
            if (!m_slots[i].inUse) {
                slot = i;
                break;
            }
        }
    }
    if (slot < 0)
        return;  // all slots taken: the new connection is closed at once, unreported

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
    // Stopped, or the owner closed it, while it handled the notification: nothing to watch.
    if (!Current(generation) || !(m_slots[slot].inUse && m_slots[slot].connection == connection))
        return;
    int error = 0;
    const bool watched = m_reactor->Add(
        connection->fd.Get(), platform::Reactor::kReadable,
        [this, generation, slot, connection](platform::Reactor::Events events) {
            if (events & platform::Reactor::kWritable)
                WriteWaiting(connection);
            if (events & (platform::Reactor::kReadable | platform::Reactor::kHangUp | platform::Reactor::kError))
                OnReadable(generation, slot, connection);
        },
        error);
    if (!watched) {
        m_lastError = error;
        DetachSlotLocked(slot);
        --m_connectedCount;
    }
}

void CTCPSocket::OnReadable(int generation, int slot, const std::shared_ptr<Connection>& connection) {
    if (!Owns(slot, connection))
        return;
    char buffer[kDataHeaderSize + kReceiveSize];
    const std::string& address = connection->address;
    const ssize_t n = ::recv(connection->fd.Get(), buffer + kDataHeaderSize, kReceiveSize, 0);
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
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (!Owns(slot, connection))
        return;  // the owner closed it meanwhile: no notification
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
    ResumeAccepting(generation);  // a listener resting for want of descriptors may go on
}

void CTCPSocket::ShedPendingConnection() {
    // The board waiting in the queue is taken with the spare descriptor and closed at once, so it
    // learns now instead of hanging unanswered, and the loop does not wake for it again.
    bool shed = false;
    if (m_spareFd.Valid()) {
        m_spareFd.Reset();
        platform::UniqueFd turnedAway(::accept4(m_watchedListenFd, nullptr, nullptr, SOCK_CLOEXEC));
        shed = turnedAway.Valid();
        turnedAway.Reset();
        m_spareFd = SpareDescriptor();
    }
    // Without a descriptor to spare (or another process took it) the listener rests instead.
    if (!shed || !m_spareFd.Valid())
        PauseAccepting();
}

void CTCPSocket::PauseAccepting() {
    if (m_acceptPaused)
        return;
    std::lock_guard lock(m_mutex);
    if (!m_reactor)
        return;
    m_reactor->Remove(m_watchedListenFd);
    m_acceptPaused = true;
    const int generation = m_generation.load();
    m_reactor->PostAfter(kAcceptPause, [this, generation] { ResumeAccepting(generation); });
}

void CTCPSocket::ResumeAccepting(int generation) {
    if (!m_acceptPaused)
        return;
    if (!m_spareFd.Valid())
        m_spareFd = SpareDescriptor();
    std::lock_guard lock(m_mutex);
    int error = 0;
    if (Current(generation) && m_reactor && m_reactor->Add(
                         m_watchedListenFd, platform::Reactor::kReadable,
                         [this, generation](platform::Reactor::Events) { OnAcceptable(generation); }, error))
        m_acceptPaused = false;
}

bool CTCPSocket::Owns(int slot, const std::shared_ptr<Connection>& connection) const {
    std::lock_guard lock(m_mutex);
    return m_slots[slot].inUse && m_slots[slot].connection == connection;
}

bool CTCPSocket::ReleaseSlot(int slot, const std::shared_ptr<Connection>& connection) {
    std::lock_guard lock(m_mutex);
    if (m_slots[slot].connection != connection)
        return false;  // the owner closed it meanwhile
    DetachSlotLocked(slot);
    --m_connectedCount;
    return true;
}

std::shared_ptr<CTCPSocket::Connection> CTCPSocket::DetachSlotLocked(int slot) {
    if (!m_slots[slot].inUse)
        return nullptr;
    auto connection = std::move(m_slots[slot].connection);
    m_slots[slot] = Slot{};
    // The peer hears of it now; the descriptor closes once the loop lets go of the connection.
    if (m_reactor)
        m_reactor->Remove(connection->fd.Get());
    ::shutdown(connection->fd.Get(), SHUT_RDWR);
    return connection;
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
