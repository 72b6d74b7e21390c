#include "slowpeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace platform::testing {

namespace {
constexpr int kSmallWindow = 4096;
}

void UseSmallWindow(int fd) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSmallWindow, sizeof kSmallWindow);
}

UniqueFd ConnectSlowPeer(int port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid())
        return {};
    UseSmallWindow(fd.Get());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        return {};
    return fd;
}

std::string ReadAtLeast(int fd, std::size_t want, std::chrono::milliseconds quiet) {
    std::string got;
    char buffer[65536];
    pollfd p{fd, POLLIN, 0};
    while (got.size() < want && ::poll(&p, 1, static_cast<int>(quiet.count())) == 1) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

}  // namespace platform::testing
