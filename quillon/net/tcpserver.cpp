/*
 * Runs a TCP server on one loop thread that accepts clients, reads them and hands what happens to
 * the callbacks. A client goes through OnListener(), which lists it, reports it and registers it
 * with the loop, then OnClient() for its reads and leftover writes, and EndClient() when it leaves
 * or fails. Senders on other threads share a client's queue and socket under its own mutex, and
 * the client list has a separate one. Closing a client belongs to the loop thread while the loop
 * exists; StopServer() ends the loop first and then closes the rest itself.
 */
#include "tcpserver.h"

#include <cerrno>
#include <chrono>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "reactor.h"

namespace {

// Reads of one client per turn of the loop, so one busy client cannot starve the others.
constexpr int kReadsPerTurn = 16;
// How long the loop may take to end when the server stops.
constexpr std::chrono::milliseconds kStopLimit{2000};
// A full descriptor table: accepting pauses this long instead of spinning.
constexpr std::chrono::milliseconds kAcceptPause{100};

}  // namespace

// m_fd is declared before m_socket and so is initialised first; the other way round it would read
// the number from a socket already moved away.
CTCPCustom::CTCPCustom(CTCPServer* server, platform::UniqueFd socket, std::string address, int port)
    : m_server(server), m_address(std::move(address)), m_port(port), m_fd(socket.Get()), m_socket(std::move(socket)),
      m_out(CTCPServer::kSendLimit) {}

CTCPCustom::~CTCPCustom() = default;

bool CTCPCustom::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_socket.Valid();
}

CTCPServer::CTCPServer() = default;

CTCPServer::~CTCPServer() {
    // The page leaves a running server to the end of the program; its loop ends here.
    if (m_reactor) {
        m_reactor->Quit();
        m_reactor.reset();
    }
}

// The listener and the loop stay local until both work, so a failed start leaves IsRunning() false
// and releases them on return.
int CTCPServer::StartServer() {
    int error = 0;
    platform::UniqueFd listener = platform::ListenTcp4(m_port, kBacklog, error);
    if (!listener.Valid()) {
        m_lastError = error;
        return -3;
    }
    // accept4 in OnListener() runs until it answers EAGAIN; on a blocking listener the last call
    // would hold the loop thread.
    int flags = 1;
    if (::ioctl(listener.Get(), FIONBIO, &flags) != 0) {
        m_lastError = errno;
        return -3;
    }
    auto reactor = std::make_unique<platform::Reactor>();
    if (!reactor->Start(error) || !reactor->Add(
                                      listener.Get(), platform::Reactor::kReadable,
                                      [this](platform::Reactor::Events ready) { OnListener(ready); }, error)) {
        m_lastError = error;
        return -1;
    }
    m_listener = std::move(listener);
    m_reactor = std::move(reactor);
    return 1;
}

int CTCPServer::StopServer() {
    if (m_reactor) {
        m_reactor->Quit();
        m_reactor->Join(kStopLimit);
        m_reactor.reset();
    }
    m_listener.Reset();
    std::list<ClientPtr> clients;
    {
        std::lock_guard lock(m_clientsMutex);
        // The list is emptied by a swap so that the callbacks below run without its lock and may
        // ask ClientCount().
        clients.swap(m_clients);
    }
    for (const ClientPtr& client : clients) {
        if (client->MarkEnded() && m_callbacks.disconnected)
            m_callbacks.disconnected(client);
        std::lock_guard lock(client->m_mutex);
        client->m_socket.Reset();
        client->m_out.DropToOwner();
    }
    return 1;
}

bool CTCPServer::SendToClient(const ClientPtr& client, int count, const std::uint8_t* bytes, SendReport report) {
    // The count is tested before the client: a count of 0 or -1 succeeds even with a null client.
    if (count <= 0)
        return true;
    if (!client)
        return false;
    int failed = 0;
    {
        std::lock_guard lock(client->m_mutex);
        if (!client->m_socket.Valid() || client->m_ended)
            return false;
        if (!client->m_out.Send(bytes, static_cast<std::size_t>(count), std::move(report),
                                platform::SocketSendStep(client->m_fd)))
            return false;
        // Send() may take the bytes and still meet a socket error while writing them, so success
        // is decided by Failure(). The code is carried out of the block because EndClient() can
        // reach CloseClient(), which locks the same non-recursive mutex.
        failed = client->m_out.Failure();
        if (failed == 0 && client->m_out.Waiting())
            WatchWritesLocked(client, true);
    }
    // Reports run with no lock held: one may send again.
    client->m_out.TakeReports();
    if (failed == 0)
        return true;
    m_lastError = failed;
    EndClient(client, failed);
    return false;
}

void CTCPServer::WatchWritesLocked(const ClientPtr& client, bool on) {
    if (client->m_watchingWrites == on || !m_reactor)
        return;
    int error = 0;
    const platform::Reactor::Events events = platform::Reactor::kReadable | (on ? platform::Reactor::kWritable : 0);
    // The flag changes only when Modify() worked, so a failed change is tried again at the next
    // call. Reading stays on either way.
    if (m_reactor->Modify(client->m_fd, events, error))
        client->m_watchingWrites = on;
}

void CTCPServer::WriteWaiting(const ClientPtr& client) {
    int failed = 0;
    {
        std::lock_guard lock(client->m_mutex);
        if (!client->m_socket.Valid())
            return;
        failed = client->m_out.Flush(platform::SocketSendStep(client->m_fd));
        if (failed == 0 && !client->m_out.Waiting())
            WatchWritesLocked(client, false);
    }
    if (failed != 0) {
        m_lastError = failed;
        EndClient(client, failed);
    }
}

int CTCPServer::ListeningPort() const {
    return m_listener.Valid() ? platform::LocalPort(m_listener.Get()) : -1;
}

std::size_t CTCPServer::ClientCount() const {
    std::lock_guard lock(m_clientsMutex);
    return m_clients.size();
}

void CTCPServer::OnListener(std::uint32_t ready) {
    if (ready & platform::Reactor::kError) {
        // SO_ERROR is read before CloseListener(), since the pending code goes with the socket.
        int code = 0;
        socklen_t length = sizeof code;
        ::getsockopt(m_listener.Get(), SOL_SOCKET, SO_ERROR, &code, &length);
        CloseListener();
        if (m_callbacks.serverError)
            m_callbacks.serverError(this, code);
        return;
    }
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        platform::UniqueFd socket(
            ::accept4(m_listener.Get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket.Valid()) {
            const int code = errno;
            if (code == EAGAIN || code == EWOULDBLOCK)
                return;
            if (code == EINTR || code == ECONNABORTED || code == EPROTO)
                continue;
            if (code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM) {
                // Out of descriptors: the waiting client stays queued until one is free again.
                int ignored = 0;
                m_reactor->Modify(m_listener.Get(), 0, ignored);
                m_reactor->PostAfter(kAcceptPause, [this] {
                    int ignoredToo = 0;
                    // The listener may have been closed during the pause.
                    if (m_listener.Valid())
                        m_reactor->Modify(m_listener.Get(), platform::Reactor::kReadable, ignoredToo);
                });
                return;
            }
            CloseListener();
            if (m_callbacks.serverError)
                m_callbacks.serverError(this, code);
            return;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        const int fd = socket.Get();
        auto client = std::make_shared<CTCPCustom>(this, std::move(socket), text, ntohs(peer.sin_port));
        {
            std::lock_guard lock(m_clientsMutex);
            m_clients.push_back(client);
        }
        // The owner is set before the client is announced, and the client is announced before the
        // loop reads it, so no reception can come ahead of connected.
        client->m_out.SetOwner(m_sendOwner);
        if (m_callbacks.connected)
            m_callbacks.connected(client);
        int error = 0;
        if (!m_reactor->Add(
                fd, platform::Reactor::kReadable,
                [this, client](platform::Reactor::Events events) { OnClient(client, events); }, error))
            EndClient(client, error);
    }
}

void CTCPServer::OnClient(const ClientPtr& client, std::uint32_t ready) {
    if (ready & platform::Reactor::kWritable) {
        WriteWaiting(client);
        // Hang-ups and errors go on to the reads: recv hands over any bytes still there, then
        // gives 0 or the error.
        if (!(ready & (platform::Reactor::kReadable | platform::Reactor::kHangUp | platform::Reactor::kError)))
            return;
    }
    std::uint8_t buffer[kReceiveSize];
    // At most 16 reads of 1024 bytes, 16,384 in all, before the other clients get their turn.
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
        // Only this thread closes a client while the loop runs, so the socket stays valid here.
        const int fd = client->m_fd;
        // A callback or a failed send on another thread may have ended the client between two
        // reads.
        if (client->m_ended)
            return;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            if (m_callbacks.received)
                m_callbacks.received(client, buffer, static_cast<std::size_t>(n));
            // A short read took all there was: the loop tells when more comes, so no read that
            // would only say "nothing".
            if (static_cast<std::size_t>(n) < sizeof buffer)
                return;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n < 0 && errno == EINTR)
            continue;
        // A recv of 0 is the peer's orderly close and passes code 0, so only the disconnection is
        // reported; a reset reports the error first.
        EndClient(client, n < 0 ? errno : 0);
        return;
    }
}

void CTCPServer::EndClient(const ClientPtr& client, int errorCode) {
    if (client->MarkEnded()) {
        if (errorCode != 0 && m_callbacks.clientError)
            m_callbacks.clientError(client, errorCode);
        if (m_callbacks.disconnected)
            m_callbacks.disconnected(client);
    }
    CloseClient(client);
}

void CTCPServer::CloseClient(const ClientPtr& client) {
    // The socket is closed on the loop thread, never under a read of it.
    if (m_reactor && !m_reactor->InLoopThread()) {
        m_reactor->Post([this, client] { CloseClient(client); });
        return;
    }
    {
        std::lock_guard lock(m_clientsMutex);
        m_clients.remove(client);
    }
    std::lock_guard lock(client->m_mutex);
    // Two ends of one client can both reach this point; the second finds the socket gone.
    if (!client->m_socket.Valid())
        return;
    // The loop lets go of the number before the socket closes, because the system may give the
    // same number to the next accepted client.
    if (m_reactor)
        m_reactor->Remove(client->m_fd);
    client->m_socket.Reset();
    client->m_out.DropToOwner();
}

// Stops accepting only: the loop and the connected clients go on, so IsRunning() stays true while
// ListeningPort() becomes -1.
void CTCPServer::CloseListener() {
    if (m_reactor && m_listener.Valid())
        m_reactor->Remove(m_listener.Get());
    m_listener.Reset();
}
