#include "tcpclientlink.h"

#include <cerrno>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include "delivery.h"

TcpClientLink::TcpClientLink(platform::Delivery* owner) : m_owner(owner) {
    m_out.SetOwner(owner);
}

TcpClientLink::~TcpClientLink() {
    Disconnect();
}

bool TcpClientLink::Connect(const std::string& address, std::uint16_t port, int timeoutMs,
                            const std::function<void()>& whileWaiting, int& error) {
    Disconnect();
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
        error = EINVAL;
        return false;
    }
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid()) {
        error = errno;
        return false;
    }
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
            return false;
        }
        constexpr int kSliceMs = 50;
        for (int waited = 0;; waited += kSliceMs) {
            pollfd p{fd.Get(), POLLOUT, 0};
            const int ready = ::poll(&p, 1, kSliceMs);
            if (ready > 0)
                break;
            if (ready < 0 && errno != EINTR) {
                error = errno;
                return false;
            }
            if (waited >= timeoutMs) {
                error = ETIMEDOUT;
                return false;
            }
            if (whileWaiting)
                whileWaiting();
        }
        int result = 0;
        socklen_t length = sizeof result;
        ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &result, &length);
        if (result != 0) {
            error = result;
            return false;
        }
    }
    // Non-blocking from here on: what the socket does not take at once waits in the queue.
    const int on = 1;
    ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    m_fd = std::move(fd);
    return true;
}

bool TcpClientLink::Start(ChunkHandler onChunk) {
    if (!m_fd.Valid() || m_thread.joinable())
        return false;
    m_onChunk = std::move(onChunk);
    m_wake = std::make_unique<platform::WakeEvent>();
    m_kick = std::make_unique<platform::WakeEvent>();
    m_thread = std::thread(&TcpClientLink::ReceiveLoop, this);
    return true;
}

void TcpClientLink::ReceiveLoop() {
    std::uint8_t buffer[kReceiveSize];
    const int fd = m_fd.Get();
    for (;;) {
        const bool writing = m_out.Waiting();
        pollfd fds[3] = {{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0},
                         {m_wake->Fd(), POLLIN, 0},
                         {m_kick->Fd(), POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents & POLLIN)
            return;
        if (fds[2].revents & POLLIN)
            m_kick->Clear();
        if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))
            m_out.Flush(platform::SocketSendStep(fd));
        if (!(fds[0].revents & (POLLIN | POLLERR | POLLHUP)))
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        // Closed by the server or failed: the thread ends; the window stays as it is until the
        // user disconnects.
        if (n <= 0)
            return;
        if (!m_owner->Deliver([&] { m_onChunk(buffer, static_cast<std::size_t>(n)); }))
            return;
    }
}

bool TcpClientLink::Send(const std::uint8_t* bytes, std::size_t count) {
    if (!m_fd.Valid())
        return false;
    if (!m_out.Send(bytes, count, {}, platform::SocketSendStep(m_fd.Get())))
        return false;
    if (m_out.Waiting() && m_kick)
        m_kick->Signal();
    m_out.TakeReports();
    return true;
}

void TcpClientLink::Disconnect() {
    if (m_thread.joinable()) {
        m_wake->Signal();
        // The thread may be waiting for the window, which is us: release it, then wait.
        m_owner->Interrupt();
        m_thread.join();
        m_owner->Resume();
    }
    m_out.Clear();
    if (m_fd.Valid())
        ::shutdown(m_fd.Get(), SHUT_RDWR);
    m_fd.Reset();
}
