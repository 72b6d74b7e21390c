#include "ping.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "socketutil.h"

namespace platform {

namespace {

constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kEchoRequestType = 8;
constexpr std::size_t kMinIpHeader = 20;

class KernelPingSocket : public PingSocket {
public:
    KernelPingSocket(UniqueFd fd, PingSocketKind kind) : m_fd(std::move(fd)), m_kind(kind) {}
    PingSocketKind Kind() const override { return m_kind; }
    int Fd() const override { return m_fd.Get(); }

    bool SendTo(const std::uint8_t* bytes, std::size_t size, std::uint32_t address) override {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = address;
        return ::sendto(m_fd.Get(), bytes, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(size);
    }

    ssize_t Receive(std::uint8_t* buffer, std::size_t capacity, int& ttl) override {
        ttl = -1;
        iovec io{buffer, capacity};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int)) * 2];
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(m_fd.Get(), &message, MSG_DONTWAIT);
        if (n < 0)
            return n;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL && c->cmsg_len >= CMSG_LEN(sizeof(int))) {
                int value = 0;
                std::memcpy(&value, CMSG_DATA(c), sizeof value);
                ttl = value;
            }
        }
        return n;
    }

private:
    UniqueFd m_fd;
    PingSocketKind m_kind;
};

std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

std::uint16_t InternetChecksum(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < size; i += 2)
        sum += static_cast<std::uint32_t>(bytes[i] | (bytes[i + 1] << 8));
    if (i < size)
        sum += bytes[i];
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

EchoRequest BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence, std::uint32_t sendTick) {
    EchoRequest request{};
    request[0] = kEchoRequestType;
    request[4] = static_cast<std::uint8_t>(identifier & 0xFF);
    request[5] = static_cast<std::uint8_t>(identifier >> 8);
    request[6] = static_cast<std::uint8_t>(sequence & 0xFF);
    request[7] = static_cast<std::uint8_t>(sequence >> 8);
    for (std::size_t i = 0; i < 4; ++i)
        request[kEchoSendTimeOffset + i] = static_cast<std::uint8_t>(sendTick >> (8 * i));
    for (std::size_t i = 0; i < 32; ++i)
        request[13 + i] = static_cast<std::uint8_t>(0x20 + i);
    // Summed as the bytes lie in memory, the checksum is stored the same way round.
    const std::uint16_t checksum = InternetChecksum(request.data(), request.size());
    request[2] = static_cast<std::uint8_t>(checksum & 0xFF);
    request[3] = static_cast<std::uint8_t>(checksum >> 8);
    return request;
}

std::unique_ptr<PingSocket> OpenPingSocket(PingSocketKind kind) {
    const int type = kind == PingSocketKind::Datagram ? SOCK_DGRAM : SOCK_RAW;
    UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!fd.Valid())
        return nullptr;
    if (kind == PingSocketKind::Datagram) {
        // The datagram socket hands over the ICMP message only; the TTL comes as ancillary data.
        const int on = 1;
        ::setsockopt(fd.Get(), IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
    }
    return std::make_unique<KernelPingSocket>(std::move(fd), kind);
}

std::unique_ptr<PingSocket> OpenPingSocket() {
    if (auto socket = OpenPingSocket(PingSocketKind::Datagram))
        return socket;
    return OpenPingSocket(PingSocketKind::Raw);
}

std::uint32_t TickCount() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

EchoReply ParseEchoReply(PingSocketKind kind, const std::uint8_t* packet, std::size_t size, std::uint16_t identifier,
                         std::uint16_t sequence) {
    EchoReply reply;
    std::size_t offset = 0;
    if (kind == PingSocketKind::Raw) {
        if (size < kMinIpHeader)
            return reply;
        offset = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
        if (offset < kMinIpHeader || offset > size)
            return reply;
        reply.ttl = packet[8];
    }
    const std::uint8_t* icmp = packet + offset;
    const std::size_t length = size - offset;
    if (length < kEchoSendTimeOffset + 4 || icmp[0] != kEchoReply || icmp[1] != 0)
        return reply;
    // A datagram socket gets only replies to its own identifier, which the kernel chose.
    if (kind == PingSocketKind::Raw && Le16(icmp + 4) != identifier)
        return reply;
    if (Le16(icmp + 6) != sequence)
        return reply;
    reply.ours = true;
    for (std::size_t i = 0; i < 4; ++i)
        reply.sendTick |= static_cast<std::uint32_t>(icmp[kEchoSendTimeOffset + i]) << (8 * i);
    return reply;
}

PingResult PingOnce(PingSocket& socket, const std::string& address, std::uint16_t identifier, std::uint16_t sequence,
                    int timeoutMs, const WakeEvent* cancel) {
    PingResult result;
    std::uint32_t to = 0;
    int error = 0;
    if (!ResolveIpv4(address, to, error))
        return result;
    const EchoRequest request = BuildEchoRequest(identifier, sequence, TickCount());
    if (!socket.SendTo(request.data(), request.size(), to))
        return result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return result;
        pollfd fds[2] = {{socket.Fd(), POLLIN, 0}, {cancel ? cancel->Fd() : -1, POLLIN, 0}};
        const int ready = ::poll(fds, cancel ? 2 : 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (cancel && (fds[1].revents & POLLIN)))
            return result;
        if (!(fds[0].revents & POLLIN))
            return result;
        std::uint8_t packet[1500];
        int ttl = -1;
        const ssize_t n = socket.Receive(packet, sizeof packet, ttl);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return result;
        }
        const EchoReply reply =
            ParseEchoReply(socket.Kind(), packet, static_cast<std::size_t>(n), identifier, sequence);
        if (!reply.ours)
            continue;  // another program's traffic, or our own request seen on the way out
        result.replied = true;
        result.timeMs = TickCount() - reply.sendTick;
        result.ttl = reply.ttl >= 0 ? reply.ttl : ttl;
        return result;
    }
}

}  // namespace platform
