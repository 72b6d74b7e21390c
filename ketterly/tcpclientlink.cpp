#include "tcpclientlink.h"

#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include "delivery.h"

TcpClientLink::TcpClientLink(platform::Delivery* owner) : m_owner(owner) {}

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
    // Blocking from here on: sends go out whole and the receive thread waits in poll.
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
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
    m_thread = std::thread(&TcpClientLink::ReceiveLoop, this);
    return true;
}

void TcpClientLink::ReceiveLoop() {
    std::uint8_t buffer[kReceiveSize];
    for (;;) {
        if (platform::WaitReadable(m_fd.Get(), *m_wake) != platform::WaitResult::Readable)
            return;
        const ssize_t n = ::recv(m_fd.Get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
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
    int error = 0;
    return platform::SendAll(m_fd.Get(), bytes, count, error);
}

void TcpClientLink::Disconnect() {
    if (m_thread.joinable()) {
        m_wake->Signal();
        // The thread may be waiting for the window, which is us: release it, then wait.
        m_owner->Interrupt();
        m_thread.join();
        m_owner->Resume();
    }
    if (m_fd.Valid())
        ::shutdown(m_fd.Get(), SHUT_RDWR);
    m_fd.Reset();
}
