#include "socketutil.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other)
        Reset(other.Release());
    return *this;
}

int UniqueFd::Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void UniqueFd::Reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

WakeEvent::WakeEvent() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void WakeEvent::Signal() {
    const std::uint64_t one = 1;
    // A full counter is still readable, so a failed write loses nothing.
    [[maybe_unused]] const auto written = ::write(m_fd.Get(), &one, sizeof one);
}

void WakeEvent::Clear() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto n = ::read(m_fd.Get(), &count, sizeof count);
}

bool WakeEvent::IsSignalled() const {
    pollfd p{m_fd.Get(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

namespace {

// timeoutMs -1 waits without limit.
WaitResult WaitReadableFor(int fd, const WakeEvent& wake, int timeoutMs) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake.Fd(), POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        const int ready = ::poll(fds, 2, wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return WaitResult::Failed;
        }
        if (ready == 0)
            return WaitResult::TimedOut;
        if (fds[1].revents & POLLIN)
            return WaitResult::Woken;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
            return WaitResult::Readable;
        if (fds[0].revents & POLLNVAL)
            return WaitResult::Failed;
    }
}

}  // namespace

WaitResult WaitReadable(int fd, const WakeEvent& wake) {
    return WaitReadableFor(fd, wake, -1);
}

WaitResult WaitReadable(int fd, const WakeEvent& wake, std::chrono::milliseconds limit) {
    const auto capped = std::min<std::chrono::milliseconds::rep>(std::max<std::chrono::milliseconds::rep>(limit.count(), 0),
                                                                 std::numeric_limits<int>::max());
    return WaitReadableFor(fd, wake, static_cast<int>(capped));
}

UniqueFd ListenTcp4(std::uint16_t port, int backlog, int& error) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        error = errno;
        return {};
    }
    // Lets a restarted server take its port back while old connections linger in TIME_WAIT;
    // a port another socket listens on is still refused.
    const int on = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.Get(), backlog) != 0) {
        error = errno;
        return {};
    }
    return fd;
}

int LocalPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return -1;
    return ntohs(addr.sin_port);
}

std::string FormatPeerAddress(std::uint32_t a) {
    char text[32];
    std::snprintf(text, sizeof text, "%3u.%3u.%3u.%3u", (a >> 24) & 0xFF, (a >> 16) & 0xFF, (a >> 8) & 0xFF,
                  a & 0xFF);
    return text;
}

UniqueFd ConnectTcp4(const std::string& host, std::uint16_t port, int& error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
            error = EHOSTUNREACH;
            return {};
        }
        addr.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        error = errno;
        return {};
    }
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        error = errno;
        return {};
    }
    const int on = 1;
    ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool SendAll(int fd, const void* data, std::size_t size, int& error) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(fd, p, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        p += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace platform

namespace platform {

namespace {

bool BindAny(int fd, std::uint16_t port, int& error) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = errno;
        return false;
    }
    return true;
}

}  // namespace

bool ResolveIpv4(const std::string& host, std::uint32_t& networkOrder, int& error) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, host.c_str(), &parsed) == 1) {
        networkOrder = parsed.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
        error = EHOSTUNREACH;
        return false;
    }
    networkOrder = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return true;
}

UniqueFd ConnectTcp4From(const std::string& host, std::uint16_t port, std::uint16_t sourcePort,
                         const WakeEvent& cancel, int& error) {
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    if (!ResolveIpv4(host, remote.sin_addr.s_addr, error))
        return {};
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid()) {
        error = errno;
        return {};
    }
    if (sourcePort != 0) {
        // A fixed source port is taken again at once after the previous connection closed.
        const int on = 1;
        ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (!BindAny(fd.Get(), sourcePort, error))
        return {};
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
            return {};
        }
        pollfd fds[2] = {{fd.Get(), POLLOUT, 0}, {cancel.Fd(), POLLIN, 0}};
        for (;;) {
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0) {
                error = errno;
                return {};
            }
            if (fds[1].revents & POLLIN) {
                error = ECANCELED;
                return {};
            }
            if (fds[0].revents)
                break;
        }
        int result = 0;
        socklen_t len = sizeof result;
        if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &result, &len) != 0)
            result = errno;
        if (result != 0) {
            error = result;
            return {};
        }
    }
    const int on = 1;
    ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

UniqueFd OpenUdp4(std::uint16_t sourcePort, int& error) {
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_UDP));
    if (!fd.Valid()) {
        error = errno;
        return {};
    }
    if (!BindAny(fd.Get(), sourcePort, error))
        return {};
    return fd;
}

}  // namespace platform
