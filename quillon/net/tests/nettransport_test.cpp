// The network page's transports against peers on 127.0.0.1.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "delivery.h"
#include "eventtask.h"
#include "pingline.h"
#include "slowpeer.h"
#include "socketutil.h"
#include "tcpclient.h"
#include "udpendpoint.h"

namespace {

using namespace std::chrono_literals;

// Runs every call on the worker at once and keeps what arrived.
class DirectDelivery : public platform::Delivery {
public:
    // The call runs on the calling thread before Deliver returns, so a transport's callbacks reach
    // the test's data from the transport's own thread. That is why Received and Reports below take
    // a lock.
    bool Deliver(const std::function<void()>& call) override {
        call();
        return true;
    }
    void Post(const std::function<void()>& call) override { call(); }
    void Interrupt() override {}
    void Resume() override {}
};

// An owner that never gets round to a delivery until it is interrupted, as a window busy
// closing the transport.
class StuckDelivery : public platform::Delivery {
public:
    // Parks the calling thread until Interrupt, then returns false without ever running the call.
    // Since m_interrupted is never cleared, a Deliver that comes after Interrupt returns false at
    // once.
    bool Deliver(const std::function<void()>&) override {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_interrupted; });
        return false;
    }
    void Post(const std::function<void()>&) override {}
    void Interrupt() override {
        // The flag changes under the mutex the waiter holds while testing it. Without that, the
        // notify could fall between the test and the sleep, and Deliver would never wake.
        std::lock_guard lock(m_mutex);
        m_interrupted = true;
        m_changed.notify_all();
    }
    void Resume() override {}
    // Returns at once if Deliver has already been entered, because m_entered stays set. There is
    // no time limit on this wait.
    void WaitEntered() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_interrupted = false;
};

// What the transport handed over.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    // Chunks are joined in the order they arrive and their boundaries are lost, so "hel" followed
    // by "lo" satisfies a wait for "hello".
    std::string bytes;
    bool closed = false;

    void Add(const std::uint8_t* data, std::size_t count) {
        std::lock_guard lock(mutex);
        bytes.append(reinterpret_cast<const char*>(data), count);
        changed.notify_all();
    }
    void Close() {
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
    }
    // The condition runs with the mutex held, so it may read bytes and closed directly but must
    // not call Add or Close, which would lock the same mutex again. The result is the condition's
    // last value, false if it still fails after five seconds.
    bool WaitFor(const std::function<bool()>& condition) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, condition);
    }
};

// Takes the port in host order and stores it in network order. Port 0 in a bind lets the kernel
// choose one.
sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

// Gives the port at the far end of a connected socket in host order, so it can be compared
// directly with the client's LocalPort.
int PeerPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A port nobody holds right now.
int FreePort() {
    platform::UniqueFd tcp(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a = Loopback(0);
    ::bind(tcp.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The number is read while the socket is still bound. The descriptor is released on return,
    // which leaves the port open for the caller to bind, or to connect to with nobody listening.
    return platform::LocalPort(tcp.Get());
}

TEST(TcpClient, ConnectsFromTheSourcePortAndCarriesDataBothWays) {
    // The first pass gives source port 0, the second a definite one. Sockets, client and received
    // data are all built afresh in each pass.
    for (const bool fixedSource : {false, true}) {
        int error = 0;
        platform::UniqueFd listener = platform::ListenTcp4(0, 4, error);
        ASSERT_TRUE(listener.Valid());
        const int port = platform::LocalPort(listener.Get());
        const int source = fixedSource ? FreePort() : 0;

        DirectDelivery owner;
        // Declared before the client so that it is destroyed after it: the callbacks passed to
        // TcpConnect hold a reference to this object.
        Received received;
        CTcpClient client;
        ASSERT_TRUE(client.TcpConnect(
            "127.0.0.1", &owner, static_cast<std::uint16_t>(source), static_cast<std::uint16_t>(port),
            [&](const std::uint8_t* b, std::size_t n) { received.Add(b, n); }, [&] { received.Close(); }));
        // The kernel completes the handshake for a listening socket by itself, so TcpConnect can
        // return before accept is called and one thread can play both ends.
        platform::UniqueFd peer(::accept(listener.Get(), nullptr, nullptr));
        ASSERT_TRUE(peer.Valid());
        EXPECT_EQ(PeerPort(peer.Get()), client.LocalPort());
        if (fixedSource) {
            EXPECT_EQ(client.LocalPort(), source);
        }

        ASSERT_EQ(::send(peer.Get(), "hello", 5, 0), 5);
        EXPECT_TRUE(received.WaitFor([&] { return received.bytes == "hello"; }));

        // More than the socket buffers hold: the send waits for the peer instead of failing.
        const std::string big(4 << 20, 'x');
        std::string got;
        // The reader has to run beside the send. TcpSend without a report holds this thread until
        // the 4 MiB are taken, so reading afterwards on the same thread would never begin.
        std::thread reader([&] {
            char buffer[65536];
            while (got.size() < big.size()) {
                const ssize_t n = ::recv(peer.Get(), buffer, sizeof buffer, 0);
                // Zero means the client's end closed and a negative value means an error. Leaving
                // the loop on either lets join return, and a short transfer then shows up in the
                // size check.
                if (n <= 0)
                    break;
                got.append(buffer, static_cast<std::size_t>(n));
            }
        });
        EXPECT_EQ(client.TcpSend(big.size(), reinterpret_cast<const std::uint8_t*>(big.data())), big.size());
        reader.join();
        EXPECT_EQ(got.size(), big.size());

        // The peer closes before TcpClose is called, so the close callback awaited next can only
        // stem from the peer's end.
        peer.Reset();
        EXPECT_TRUE(received.WaitFor([&] { return received.closed; })) << "peer close reported";
        client.TcpClose();
        EXPECT_FALSE(client.IsOpen());
        EXPECT_EQ(client.TcpSend(1, reinterpret_cast<const std::uint8_t*>("x")), 0u);
    }
}

// What the transport reported of its sends, from whichever thread reported them.
struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    std::string written;
    std::size_t count = 0;
    int errors = 0;
    CTcpClient::SendReport Report() {
        return [this](const std::uint8_t* bytes, std::size_t n, int error) {
            std::lock_guard lock(mutex);
            // A failed send is counted but adds no bytes. Three sends of 10 bytes with the second
            // failing leave count 3, errors 1 and 20 bytes in written.
            written.append(reinterpret_cast<const char*>(bytes), error == 0 ? n : 0);
            ++count;
            errors += error != 0;
            changed.notify_all();
        };
    }
    bool WaitForCount(std::size_t want) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return count >= want; });
    }
};

TEST(TcpClient, APeerThatReadsNothingQueuesSendsUpToTheBoundThenGetsExactlyThoseInOrder) {
    int error = 0;
    platform::UniqueFd listener = platform::ListenTcp4(0, 4, error);
    ASSERT_TRUE(listener.Valid());
    DirectDelivery owner;
    CTcpClient client;
    ASSERT_TRUE(client.TcpConnect("127.0.0.1", &owner, 0, static_cast<std::uint16_t>(platform::LocalPort(listener.Get())),
                                  [](const std::uint8_t*, std::size_t) {}, [] {}));
    platform::UniqueFd peer(::accept(listener.Get(), nullptr, nullptr));
    ASSERT_TRUE(peer.Valid());

    Reports reports;
    std::string accepted;
    std::size_t acceptedSends = 0;
    int refused = 0;
    for (int i = 0; i < 40; ++i) {
        // Neighbouring chunks differ in their letter: 0 is all 'a', 25 all 'z', 26 'a' again. A
        // lost or swapped chunk therefore changes the joined string.
        const std::string chunk(256 << 10, static_cast<char>('a' + i % 26));
        const std::size_t taken =
            client.TcpSend(chunk.size(), reinterpret_cast<const std::uint8_t*>(chunk.data()), reports.Report());
        // A send is taken whole or not at all. The loop carries on after a refusal, as a later
        // chunk may still fit, and only chunks that were taken go into accepted and into the
        // number of reports to wait for.
        if (taken == 0) {
            ++refused;
            continue;
        }
        EXPECT_EQ(taken, chunk.size());
        accepted += chunk;
        ++acceptedSends;
    }
    EXPECT_GT(refused, 0) << "10 MiB to a peer that reads nothing passes the bound";
    // Both checks on the waiting bytes must come before the peer starts to read, since reading
    // drains the queue.
    EXPECT_GT(client.WaitingBytes(), 0u);
    EXPECT_LE(client.WaitingBytes(), CTcpClient::kSendLimit);

    const std::string got = platform::testing::ReadAtLeast(peer.Get(), accepted.size());
    // Comparing inside EXPECT_TRUE makes a failure print the two sizes instead of megabytes of
    // letters.
    EXPECT_TRUE(got == accepted) << got.size() << " of " << accepted.size();
    ASSERT_TRUE(reports.WaitForCount(acceptedSends));
    EXPECT_EQ(reports.errors, 0);
    EXPECT_TRUE(reports.written == accepted);
    // Read with no further wait, so the transport must have taken a send's bytes off this figure
    // by the time it reports that send.
    EXPECT_EQ(client.WaitingBytes(), 0u);
}

TEST(TcpClient, AResetWhileSendsWaitReportsTheSocketsOwnErrorAndRefusesMore) {
    int error = 0;
    platform::UniqueFd listener = platform::ListenTcp4(0, 4, error);
    DirectDelivery owner;
    Received received;
    CTcpClient client;
    ASSERT_TRUE(client.TcpConnect("127.0.0.1", &owner, 0, static_cast<std::uint16_t>(platform::LocalPort(listener.Get())),
                                  [](const std::uint8_t*, std::size_t) {}, [&] { received.Close(); }));
    platform::UniqueFd peer(::accept(listener.Get(), nullptr, nullptr));
    Reports reports;
    const std::string chunk(1 << 20, 'z');
    std::size_t sends = 0;
    // Sends 1 MiB at a time until some of it stays queued. If two went straight out and the third
    // had to wait, sends would be 3. The bound of 64 ends the loop even if nothing ever queues.
    while (client.WaitingBytes() == 0 && sends < 64) {
        ASSERT_EQ(client.TcpSend(chunk.size(), reinterpret_cast<const std::uint8_t*>(chunk.data()), reports.Report()),
                  chunk.size());
        ++sends;
    }
    // The peer goes away with bytes unread: its end answers with a reset.
    const linger abort{1, 0};
    ::setsockopt(peer.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    // Linger switched on with a time of zero turns this close into a reset instead of an orderly
    // end, so the option has to be set first.
    peer.Reset();
    // Each accepted send must be reported, including those still queued when the connection broke;
    // a missing report makes this wait time out.
    ASSERT_TRUE(reports.WaitForCount(sends));
    // The exact number isn't fixed, because sends that had already gone into the socket's buffer
    // may have been reported as good before the reset.
    EXPECT_GE(reports.errors, 1);
    // Which of the two appears depends on the call that meets the reset: the first one after it
    // gets ECONNRESET, a later write gets EPIPE.
    EXPECT_TRUE(client.LastError() == ECONNRESET || client.LastError() == EPIPE) << client.LastError();
    EXPECT_TRUE(received.WaitFor([&] { return received.closed; }));
    // TcpClose hasn't been called here, so the refusal follows from the failure alone.
    EXPECT_EQ(client.TcpSend(1, reinterpret_cast<const std::uint8_t*>("x")), 0u);
}

TEST(TcpClient, RefusedConnectFails) {
    DirectDelivery owner;
    CTcpClient client;
    const int port = FreePort();
    EXPECT_FALSE(client.TcpConnect("127.0.0.1", &owner, 0, static_cast<std::uint16_t>(port), {}, {}));
    EXPECT_FALSE(client.IsOpen());
}

TEST(TcpClient, CloseEndsAReceiveThreadWaitingForItsOwner) {
    int error = 0;
    platform::UniqueFd listener = platform::ListenTcp4(0, 4, error);
    StuckDelivery owner;
    CTcpClient client;
    ASSERT_TRUE(client.TcpConnect(
        "127.0.0.1", &owner, 0, static_cast<std::uint16_t>(platform::LocalPort(listener.Get())),
        [](const std::uint8_t*, std::size_t) {}, [] {}));
    platform::UniqueFd peer(::accept(listener.Get(), nullptr, nullptr));
    ASSERT_EQ(::send(peer.Get(), "x", 1, 0), 1);
    // Makes sure the receive thread is already held inside Deliver. Closing sooner could end the
    // thread before it got there, and the test would pass without trying the case.
    owner.WaitEntered();
    client.TcpClose();  // hangs if the thread is not released before it is joined
    EXPECT_FALSE(client.IsOpen());
}

TEST(UdpEndpoint, RepliesGoToTheLastSender) {
    int error = 0;
    platform::UniqueFd first = platform::OpenUdp4(0, error);
    platform::UniqueFd second = platform::OpenUdp4(0, error);
    ASSERT_TRUE(first.Valid() && second.Valid());

    DirectDelivery owner;
    Received received;
    CUdpEndpoint udp;
    ASSERT_TRUE(udp.UdpOpen(
        "127.0.0.1", &owner, 0, static_cast<std::uint16_t>(platform::LocalPort(first.Get())),
        [&](const std::uint8_t* b, std::size_t n) { received.Add(b, n); }, [&] { received.Close(); }));
    // Waits at most five seconds for one datagram and gives an empty string on timeout, so a
    // missing reply fails the comparison instead of hanging the test.
    const auto receive = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        char buffer[64] = {};
        if (::poll(&p, 1, 5000) != 1)
            return std::string();
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    };
    // Nothing has been received yet, so this goes to the port given to UdpOpen.
    ASSERT_EQ(udp.UdpSend(3, reinterpret_cast<const std::uint8_t*>("one")), 3u);
    EXPECT_EQ(receive(first.Get()), "one");

    const sockaddr_in to = Loopback(udp.LocalPort());
    ASSERT_EQ(::sendto(second.Get(), "hi", 2, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 2);
    ASSERT_TRUE(received.WaitFor([&] { return received.bytes == "hi"; }));
    // The wait above ends as soon as "hi" is handed over, so the endpoint must have switched its
    // destination to the sender before it delivers the bytes.
    EXPECT_EQ(udp.DestinationPort(), platform::LocalPort(second.Get()));
    ASSERT_EQ(udp.UdpSend(3, reinterpret_cast<const std::uint8_t*>("two")), 3u);
    EXPECT_EQ(receive(second.Get()), "two");
    udp.UdpClose();
    EXPECT_EQ(udp.UdpSend(3, reinterpret_cast<const std::uint8_t*>("two")), 0u);
}

TEST(UdpEndpoint, DatagramsToAPeerThatReadsLaterArriveWholeAndInTheOrderReported) {
    int error = 0;
    platform::UniqueFd peer = platform::OpenUdp4(0, error);
    // Nothing is read until all 200 datagrams are reported, about 200 KB in total. UDP drops what
    // doesn't fit the receive buffer, hence the request for a large one.
    const int big = 4 << 20;
    ::setsockopt(peer.Get(), SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    DirectDelivery owner;
    CUdpEndpoint udp;
    ASSERT_TRUE(udp.UdpOpen("127.0.0.1", &owner, 0, static_cast<std::uint16_t>(platform::LocalPort(peer.Get())),
                            [](const std::uint8_t*, std::size_t) {}, [] {}));
    Reports reports;
    std::string sent;
    for (int i = 0; i < 200; ++i) {
        // The leading number tells apart datagrams that share a letter: 1 and 27 both carry a
        // thousand 'B's but begin with "1" and "27".
        const std::string datagram = std::to_string(i) + std::string(1000, static_cast<char>('A' + i % 26));
        ASSERT_EQ(udp.UdpSend(datagram.size(), reinterpret_cast<const std::uint8_t*>(datagram.data()), reports.Report()),
                  datagram.size());
        // The bar marks where a datagram ends and occurs in no payload, so two merged or one split
        // would make the strings differ. The longest is 1003 bytes, which the 2048-byte buffer
        // below takes whole.
        sent += datagram + '|';
    }
    ASSERT_TRUE(reports.WaitForCount(200));
    EXPECT_EQ(reports.errors, 0);
    std::string got;
    char buffer[2048];
    // MSG_DONTWAIT ends the loop at the first call that finds nothing queued, where a blocking
    // recv would wait forever after the last datagram.
    for (ssize_t n; (n = ::recv(peer.Get(), buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        got += std::string(buffer, static_cast<std::size_t>(n)) + '|';
    EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size();
}

TEST(UdpEndpoint, ASourcePortInUseCannotBeOpened) {
    int error = 0;
    platform::UniqueFd holder = platform::OpenUdp4(0, error);
    DirectDelivery owner;
    CUdpEndpoint udp;
    EXPECT_FALSE(
        udp.UdpOpen("127.0.0.1", &owner, static_cast<std::uint16_t>(platform::LocalPort(holder.Get())), 9, {}, {}));
    EXPECT_FALSE(udp.IsOpen());
}

TEST(EventTask, QuitEndsTheWorkInItsPause) {
    std::atomic<int> runs{0};
    EventTask task([&](EventTask& t) {
        ++runs;
        // With a pause of an hour, only Quit can make Pause return false within the test's time.
        while (t.Pause(1h)) {
        }
    });
    ASSERT_TRUE(task.Start());
    task.Set();
    // Quit must not come before the work has started, or the run counted below might never happen.
    while (runs.load() == 0)
        std::this_thread::sleep_for(1ms);
    task.Quit();  // hangs if the pause is not woken
    EXPECT_EQ(runs.load(), 1);
}

TEST(PingLine, ShowsReplyTimesAndTimeouts) {
    // The cases sit on the edges of the format: 1 ms still prints as "<1ms" and 2 is the first
    // time shown as a number, a TTL of 5 is padded to "05", and a reply at 500 ms reads as timed
    // out while 499 does not.
    struct Case {
        bool replied;
        std::uint32_t time;
        int ttl;
        const char* line;
    } cases[] = {
        {true, 0, 64, "\r\nReply from 10.0.0.1 : bytes32 time<1ms TTL=64.\r\n"},
        {true, 1, 5, "\r\nReply from 10.0.0.1 : bytes32 time<1ms TTL=05.\r\n"},
        {true, 2, 128, "\r\nReply from 10.0.0.1 : bytes32 time=2ms TTL=128.\r\n"},
        {true, 499, 64, "\r\nReply from 10.0.0.1 : bytes32 time=499ms TTL=64.\r\n"},
        {true, 500, 64, "\r\nRequest timed out.\r\n"},
        {false, 0, 0, "\r\nRequest timed out.\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PingReplyLine("10.0.0.1", {c.replied, c.time, c.ttl}), c.line) << c.time;
}

}  // namespace
