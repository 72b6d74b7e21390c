#include "ping.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "socketutil.h"

namespace {

using platform::PingSocketKind;

TEST(Ping, ChecksumStoresTheBytesOfTheStandardExample) {
    // The worked example of the Internet checksum: the complemented sum is 22 0D in memory.
    const std::uint8_t even[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    const std::uint16_t sum = platform::InternetChecksum(even, sizeof even);
    EXPECT_EQ(sum & 0xFF, 0x22);
    EXPECT_EQ(sum >> 8, 0x0D);
    // An odd last byte counts as if a zero byte followed it.
    const std::uint8_t odd[] = {0x12, 0x34, 0x56};
    const std::uint8_t padded[] = {0x12, 0x34, 0x56, 0x00};
    EXPECT_EQ(platform::InternetChecksum(odd, sizeof odd), platform::InternetChecksum(padded, sizeof padded));
}

TEST(Ping, EchoRequestCarriesItsCountersTickAndData) {
    struct Case {
        std::uint16_t id, seq;
        std::uint32_t tick;
    } cases[] = {{1, 1, 0}, {0x1234, 0x1234, 0xA1B2C3D4}, {0xFFFF, 0xFFFF, 1}};
    for (const Case& c : cases) {
        const platform::EchoRequest r = platform::BuildEchoRequest(c.id, c.seq, c.tick);
        ASSERT_EQ(r.size(), 45u);
        EXPECT_EQ(r[0], 8);
        EXPECT_EQ(r[1], 0);
        EXPECT_EQ(r[4] | (r[5] << 8), c.id);
        EXPECT_EQ(r[6] | (r[7] << 8), c.seq);
        EXPECT_EQ(r[8], 0);
        std::uint32_t tick = 0;
        std::memcpy(&tick, &r[9], 4);  // little-endian host
        EXPECT_EQ(tick, c.tick);
        for (int i = 0; i < 32; ++i)
            EXPECT_EQ(r[13 + i], 0x20 + i);
        // A packet carrying its right checksum sums to zero.
        EXPECT_EQ(platform::InternetChecksum(r.data(), r.size()), 0) << c.id;
    }
}

std::vector<std::uint8_t> Icmp(std::uint8_t type, std::uint16_t id, std::uint16_t seq, std::uint32_t tick) {
    const platform::EchoRequest request = platform::BuildEchoRequest(id, seq, tick);
    std::vector<std::uint8_t> packet(request.begin(), request.end());
    packet[0] = type;
    return packet;
}

std::vector<std::uint8_t> WithIpHeader(std::vector<std::uint8_t> icmp, std::uint8_t ttl, int headerWords = 5) {
    std::vector<std::uint8_t> packet(static_cast<std::size_t>(headerWords) * 4, 0);
    packet[0] = static_cast<std::uint8_t>(0x40 | headerWords);
    packet[8] = ttl;
    for (std::uint8_t byte : icmp)
        packet.push_back(byte);
    return packet;
}

TEST(Ping, OnlyOurEchoReplyIsTaken) {
    struct Case {
        const char* what;
        PingSocketKind kind;
        std::vector<std::uint8_t> packet;
        bool ours;
        int ttl;
    } cases[] = {
        {"our reply", PingSocketKind::Raw, WithIpHeader(Icmp(0, 7, 7, 500), 64), true, 64},
        {"reply after IP options", PingSocketKind::Raw, WithIpHeader(Icmp(0, 7, 7, 500), 55, 6), true, 55},
        {"our own request seen on loopback", PingSocketKind::Raw, WithIpHeader(Icmp(8, 7, 7, 500), 64), false, -1},
        {"another program's reply", PingSocketKind::Raw, WithIpHeader(Icmp(0, 9, 7, 500), 64), false, -1},
        {"an older sequence", PingSocketKind::Raw, WithIpHeader(Icmp(0, 7, 6, 500), 64), false, -1},
        {"cut short", PingSocketKind::Raw, WithIpHeader({0, 0, 0, 0, 7, 0, 7, 0, 0, 1}, 64), false, -1},
        {"header longer than packet",
         PingSocketKind::Raw,
         {0x4F, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         false,
         -1},
        {"datagram: id chosen by the kernel", PingSocketKind::Datagram, Icmp(0, 0x4242, 7, 500), true, -1},
        {"datagram: other sequence", PingSocketKind::Datagram, Icmp(0, 7, 8, 500), false, -1},
    };
    for (const Case& c : cases) {
        const platform::EchoReply reply = platform::ParseEchoReply(c.kind, c.packet.data(), c.packet.size(), 7, 7);
        EXPECT_EQ(reply.ours, c.ours) << c.what;
        if (c.ours) {
            EXPECT_EQ(reply.sendTick, 500u) << c.what;
            EXPECT_EQ(reply.ttl, c.ttl) << c.what;
        }
    }
}

// A socket the test fills: the packets queued arrive one by one; with none queued it stays silent.
class ScriptedSocket : public platform::PingSocket {
public:
    explicit ScriptedSocket(PingSocketKind kind) : m_kind(kind), m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    PingSocketKind Kind() const override { return m_kind; }
    int Fd() const override { return m_fd.Get(); }
    bool SendTo(const std::uint8_t* bytes, std::size_t size, std::uint32_t) override {
        sent.assign(bytes, bytes + size);
        for (auto& p : replies)
            Queue(p);
        return true;
    }
    ssize_t Receive(std::uint8_t* buffer, std::size_t capacity, int& ttl) override {
        ttl = 42;
        std::uint64_t count = 0;
        if (m_queue.empty() || ::read(m_fd.Get(), &count, sizeof count) != sizeof count) {
            errno = EAGAIN;
            return -1;
        }
        const auto packet = m_queue.front();
        m_queue.pop_front();
        if (count > 1) {
            const std::uint64_t rest = count - 1;
            [[maybe_unused]] auto w = ::write(m_fd.Get(), &rest, sizeof rest);
        }
        const std::size_t n = std::min(capacity, packet.size());
        std::memcpy(buffer, packet.data(), n);
        return static_cast<ssize_t>(n);
    }
    void Queue(const std::vector<std::uint8_t>& packet) {
        m_queue.push_back(packet);
        const std::uint64_t one = 1;
        [[maybe_unused]] auto w = ::write(m_fd.Get(), &one, sizeof one);
    }

    std::vector<std::vector<std::uint8_t>> replies;  // sent back after the request
    std::vector<std::uint8_t> sent;

private:
    PingSocketKind m_kind;
    platform::UniqueFd m_fd;
    std::deque<std::vector<std::uint8_t>> m_queue;
};

TEST(Ping, OtherTrafficIsSkippedUntilOurReply) {
    ScriptedSocket socket(PingSocketKind::Raw);
    const std::uint32_t tick = platform::TickCount();
    socket.replies = {WithIpHeader(Icmp(8, 3, 3, tick), 64), WithIpHeader(Icmp(0, 99, 1, tick - 5000), 1),
                      WithIpHeader(Icmp(0, 3, 3, tick), 128)};
    const platform::PingResult result = platform::PingOnce(socket, "127.0.0.1", 3, 3, 1000);
    ASSERT_EQ(socket.sent.size(), 45u);
    EXPECT_TRUE(result.replied);
    EXPECT_EQ(result.ttl, 128);
    EXPECT_LT(result.timeMs, 1000u);
}

TEST(Ping, NoReplyBeforeTheDeadlineIsAFailure) {
    ScriptedSocket silent(PingSocketKind::Datagram);
    EXPECT_FALSE(platform::PingOnce(silent, "127.0.0.1", 1, 1, 50).replied);
    ScriptedSocket foreignOnly(PingSocketKind::Raw);
    foreignOnly.replies = {WithIpHeader(Icmp(0, 2, 2, 0), 64)};
    EXPECT_FALSE(platform::PingOnce(foreignOnly, "127.0.0.1", 1, 1, 50).replied);
}

TEST(Ping, RawSocketPingsLoopback) {
    auto socket = platform::OpenPingSocket(PingSocketKind::Raw);
    if (!socket)
        GTEST_SKIP() << "raw sockets need CAP_NET_RAW";
    const platform::PingResult result = platform::PingOnce(*socket, "127.0.0.1", 0x0102, 0x0102, 1000);
    EXPECT_TRUE(result.replied);
    EXPECT_GT(result.ttl, 0);
}

// The datagram socket needs ping_group_range to admit us; that is changed only inside a private
// network namespace of a child process.
TEST(Ping, DatagramSocketPingsLoopbackWithItsTtl) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0)
            ::_exit(77);
        const int range = ::open("/proc/sys/net/ipv4/ping_group_range", O_WRONLY);
        if (range < 0 || ::write(range, "0 2147483647", 12) != 12)
            ::_exit(77);
        ::close(range);
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq lo{};
        std::strcpy(lo.ifr_name, "lo");
        if (::ioctl(s, SIOCGIFFLAGS, &lo) != 0)
            ::_exit(77);
        lo.ifr_flags |= IFF_UP;
        if (::ioctl(s, SIOCSIFFLAGS, &lo) != 0)
            ::_exit(77);
        auto socket = platform::OpenPingSocket();
        if (!socket || socket->Kind() != PingSocketKind::Datagram)
            ::_exit(2);
        const platform::PingResult result = platform::PingOnce(*socket, "127.0.0.1", 5, 5, 1000);
        ::_exit(!result.replied ? 3 : result.ttl != 64 ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private network namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no datagram socket, 3: no reply, 4: wrong TTL";
}

}  // namespace
