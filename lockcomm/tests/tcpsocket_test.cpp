/*
 * Runs a CTCPSocket server against real loopback connections and checks what it reports, which
 * slots it assigns and how it behaves once send room, slots or descriptors run out. In the fixture
 * tests the server's callbacks push every notification into a locked queue, and the test thread
 * takes them out one at a time, each with a time limit. A test starts the server, connects a
 * client, then takes that client's 'C' note before relying on its slot. Checks for silence wait
 * briefly on the same queue, so they hold only if all earlier notes have been taken.
 */
#include "tcpsocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstdio>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QStringList>
#include <QtGlobal>

#include "slowpeer.h"

using namespace std::chrono_literals;

namespace {

// One notification: link is true when it came through Start's first callback (connects and
// disconnects) and false for the data callback. The bytes include the text header, not just the
// payload.
struct Note {
    bool link;
    std::string bytes;
};

// Collects notifications as an owner window would, from whatever thread delivers them.
class Recorder {
public:
    void Push(bool link, const char* buffer, int length) {
        std::lock_guard lock(m_mutex);
        // Copied by length, because the header holds NUL bytes and the note is read later on
        // another thread.
        m_notes.push_back({link, std::string(buffer, static_cast<std::size_t>(length))});
        m_cv.notify_all();
    }
    // Returns the oldest note, or nullopt once the limit passes. The predicate is tested before
    // waiting, so a note pushed before this call is not missed. Tests that expect silence pass a
    // short limit and treat nullopt as success.
    std::optional<Note> Next(std::chrono::milliseconds limit = 3000ms) {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, limit, [&] { return !m_notes.empty(); }))
            return std::nullopt;
        Note n = m_notes.front();
        m_notes.pop_front();
        return n;
    }
    std::size_t Count() {
        std::lock_guard lock(m_mutex);
        return m_notes.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Note> m_notes;
};

class TcpSocketTest : public ::testing::Test {
protected:
    void StartServer(int slotCount) {
        m_server = std::make_unique<CTCPSocket>(slotCount, true);
        // Port 0 makes the system pick a free port; Connect reads the choice back through Port().
        ASSERT_TRUE(m_server->Listen(0)) << m_server->LastError();
        ASSERT_GT(m_server->Port(), 0);
        ASSERT_TRUE(m_server->Start([this](const char* b, int n, void*) { m_notes.Push(true, b, n); },
                                    [this](const char* b, int n, void*) { m_notes.Push(false, b, n); }, this));
    }
    platform::UniqueFd Connect() {
        int error = 0;
        auto fd = platform::ConnectTcp4("127.0.0.1", static_cast<std::uint16_t>(m_server->Port()), error);
        EXPECT_TRUE(fd.Valid()) << error;
        return fd;
    }
    // Takes the next note, which must be a link note of the given kind, and returns its slot as
    // the three padded characters at 17 to 19. Slot 3 is thus "  3", and callers compare the
    // spaces too. A data note that arrives first fails the check instead of being skipped.
    std::string ExpectLink(char kind) {
        auto note = m_notes.Next();
        EXPECT_TRUE(note && note->link) << "no link notification";
        if (!note)
            return {};
        // 1 for 'S', 15 for the address, 1 for the kind, 3 for the slot and a NUL make 21; one
        // more byte follows, which these tests do not compare.
        EXPECT_EQ(note->bytes.size(), 22u);
        EXPECT_EQ(note->bytes[16], kind);
        return note->bytes.substr(17, 3);
    }
    // True only for an orderly end of file within 3 s. Unread data makes it false and loses one
    // byte, so call it on connections with nothing left to read.
    static bool PeerClosed(int fd) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0)
            return false;
        char c;
        return ::recv(fd, &c, 1, 0) == 0;
    }

    Recorder m_notes;
    // Declared after m_notes and so destroyed before it: the callbacks push into m_notes, which
    // has to outlive the server.
    std::unique_ptr<CTCPSocket> m_server;
};

}  // namespace

TEST_F(TcpSocketTest, NotificationsUseTheFixedTextLayout) {
    StartServer(8);
    auto client = Connect();
    auto note = m_notes.Next();
    ASSERT_TRUE(note && note->link);
    // The explicit length 21 keeps the closing NUL in the expected string; without it the
    // comparison text would end at the slot.
    EXPECT_EQ(note->bytes.substr(0, 21), std::string("S127.  0.  0.  1C  0\0", 21));

    int error = 0;
    ASSERT_TRUE(platform::SendAll(client.Get(), "\x01\x02\x03", 3, error));
    note = m_notes.Next();
    ASSERT_TRUE(note && !note->link);
    EXPECT_EQ(note->bytes.size(), 21u + 3u);
    // A data header has no kind letter, so its slot sits at 16 to 18, one place earlier than in a
    // link note. The payload still starts at 21.
    EXPECT_EQ(note->bytes.substr(0, 20), std::string("S127.  0.  0.  1  0\0", 20));
    EXPECT_EQ(note->bytes.substr(21), "\x01\x02\x03");
    EXPECT_EQ(m_server->PeerAddress(0), "127.  0.  0.  1");
}

TEST_F(TcpSocketTest, LowestFreeSlotIsTakenAndReused) {
    StartServer(8);
    auto a = Connect();
    EXPECT_EQ(ExpectLink('C'), "  0");
    auto b = Connect();
    EXPECT_EQ(ExpectLink('C'), "  1");
    a.Reset();
    EXPECT_EQ(ExpectLink('D'), "  0") << "a peer's own close is reported";
    // The slot is freed just after its 'D' has been handled.
    for (int i = 0; i < 300 && m_server->IsInUse(0); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(m_server->IsInUse(0));
    auto c = Connect();
    EXPECT_EQ(ExpectLink('C'), "  0");
    EXPECT_EQ(m_server->ConnectedCount(), 2);

    // Owners answer on the slot's connection; a free slot sends nothing.
    ASSERT_TRUE(m_server->Send(1, "hi", 2));
    char got[2] = {};
    ASSERT_EQ(::recv(b.Get(), got, 2, MSG_WAITALL), 2);
    EXPECT_EQ(std::string(got, 2), "hi");
    EXPECT_FALSE(m_server->Send(5, "x", 1));
}

TEST_F(TcpSocketTest, ABoardThatReadsNothingHoldsUpNoSendAndLaterGetsExactlyTheTakenOnes) {
    StartServer(4);
    // A board with a small window: the server's socket for it fills at once.
    platform::UniqueFd board = platform::testing::ConnectSlowPeer(m_server->Port());
    ASSERT_TRUE(board.Valid());
    EXPECT_EQ(ExpectLink('C'), "  0");

    // A send that waited for the board would hang here: each is taken, or refused once full.
    std::string taken;
    int refused = 0;
    // 24 chunks of 512 KiB offer 12 MiB, far more than the small window drains. Each chunk has its
    // own letter, 'a' to 'x', so a lost, repeated or reordered one shows in the final comparison.
    for (int i = 0; i < 24; ++i) {
        const std::string chunk(512 << 10, static_cast<char>('a' + i));
        if (m_server->Send(0, chunk.data(), chunk.size())) {
            // Only accepted chunks are expected at the board. A refused send must therefore leave
            // no part of itself in the stream.
            taken += chunk;
        } else {
            ++refused;
            EXPECT_EQ(m_server->LastError(), ENOBUFS);
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(m_server->IsInUse(0)) << "a slow board stays";
    const std::string got = platform::testing::ReadAtLeast(board.Get(), taken.size());
    // Compared as a bool so that a failure prints two sizes rather than megabytes of text.
    EXPECT_TRUE(got == taken) << got.size() << " of " << taken.size();
    ASSERT_TRUE(m_server->Send(0, "ok", 2)) << "room again once the board read";
    EXPECT_EQ(platform::testing::ReadAtLeast(board.Get(), 2), "ok");
}

TEST_F(TcpSocketTest, LargeSendArrivesInChunksOfAtMost512) {
    StartServer(4);
    auto client = Connect();
    ExpectLink('C');
    std::string sent(1000, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 7);
    int error = 0;
    ASSERT_TRUE(platform::SendAll(client.Get(), sent.data(), sent.size(), error));
    std::string received;
    int notifications = 0;
    // Counts bytes, not notes: TCP keeps no message boundaries, so the 1000 bytes may come in more
    // pieces than the minimum of two (512 + 488).
    while (received.size() < sent.size()) {
        auto note = m_notes.Next();
        ASSERT_TRUE(note && !note->link);
        ASSERT_LE(note->bytes.size() - 21, 512u);
        received += note->bytes.substr(21);
        ++notifications;
    }
    EXPECT_GE(notifications, 2);
    EXPECT_EQ(received, sent);
}

TEST_F(TcpSocketTest, OwnerSideClosesAreNotReported) {
    StartServer(4);
    auto a = Connect();
    ExpectLink('C');
    auto b = Connect();
    ExpectLink('C');

    m_server->DisconnectClient(0);
    EXPECT_TRUE(PeerClosed(a.Get()));
    EXPECT_FALSE(m_server->IsInUse(0));
    EXPECT_EQ(m_server->ConnectedCount(), 1);

    EXPECT_TRUE(m_server->Stop());
    EXPECT_TRUE(PeerClosed(b.Get()));
    EXPECT_EQ(m_server->ConnectedCount(), 0);
    // Both 'C' notes were taken above, so anything found here would be a report of an owner-side
    // close.
    EXPECT_FALSE(m_notes.Next(200ms)) << "no 'D' after DisconnectClient or Stop";

    // Listening stays the caller's to clear; then the socket can serve again.
    EXPECT_FALSE(m_server->Listen(0));
    m_server->ClearListening();
    EXPECT_TRUE(m_server->Listen(0));
}

TEST_F(TcpSocketTest, ClientBeyondTheLastSlotIsClosedSilently) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Raises the soft limit towards 4096 without passing the hard limit or lowering a higher
    // value: soft 1024 with hard 2048 gives 2048.
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &limit);
    // Both ends of each connection live in this process, so 500 clients already take 1000
    // descriptors.
    if (limit.rlim_cur < 1100)
        GTEST_SKIP() << "needs 1100 descriptors";

    StartServer(500);
    std::vector<platform::UniqueFd> clients;
    for (int i = 0; i < 500; ++i) {
        // Connecting one at a time and taking each note before the next ties client i to slot i.
        clients.push_back(Connect());
        EXPECT_EQ(std::stoi(ExpectLink('C')), i);
    }
    auto extra = Connect();
    EXPECT_TRUE(PeerClosed(extra.Get()));
    EXPECT_FALSE(m_notes.Next(200ms)) << "the 501st produces no notification";
    EXPECT_EQ(m_server->ConnectedCount(), 500);
}

TEST(TcpSocket, ListenFailuresAreReported) {
    CTCPSocket first(2);
    ASSERT_TRUE(first.Listen(0));
    EXPECT_FALSE(first.Listen(0)) << "already listening";
    CTCPSocket second(2);
    // The first server still holds this port, so binding it again must fail.
    EXPECT_FALSE(second.Listen(first.Port()));
    EXPECT_EQ(second.LastError(), EADDRINUSE);
    EXPECT_EQ(second.Port(), -1);
    EXPECT_FALSE(second.Start(nullptr, nullptr, nullptr)) << "not listening";
    EXPECT_FALSE(first.Stop()) << "not running";
}

TEST(TcpSocket, TheSlotIsUsableWhileTheOwnerHandlesItsConnection) {
    CTCPSocket server(4);
    ASSERT_TRUE(server.Listen(0));
    std::atomic<bool> greeted{false};
    ASSERT_TRUE(server.Start(
        [&](const char* buffer, int, void*) {
            // Answers from inside the 'C' callback, so the slot must already be able to send when
            // the owner hears of it. stoi skips the padding: "  0" gives 0.
            if (buffer[16] == 'C')
                greeted = server.Send(std::stoi(std::string(buffer + 17, 3)), "hello", 5);
        },
        nullptr, nullptr));
    int error = 0;
    auto client = platform::ConnectTcp4("127.0.0.1", static_cast<std::uint16_t>(server.Port()), error);
    char got[5] = {};
    ASSERT_EQ(::recv(client.Get(), got, 5, MSG_WAITALL), 5);
    EXPECT_EQ(std::string(got, 5), "hello");
    // The bytes can arrive before the callback has stored Send's result.
    for (int i = 0; i < 300 && !greeted; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(greeted);
}

namespace {

// Probes each number with fcntl, which fails for a closed one. Nothing is opened while counting,
// so the count does not disturb itself.
int OpenDescriptors() {
    int count = 0;
    for (int fd = 0; fd < 65536; ++fd)
        count += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return count;
}

// Reads the kernel's own count for this process; -1 means the file or its line was not found.
int Threads() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    int threads = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "Threads: %d", &threads) == 1)
            break;
    std::fclose(status);
    return threads;
}

}  // namespace

TEST_F(TcpSocketTest, ManyBoardsShareOneThreadAndOneDescriptorEach) {
    constexpr int kBoards = 300;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 2 * kBoards + 100)
        GTEST_SKIP() << "needs " << 2 * kBoards + 100 << " descriptors";

    StartServer(kBoards);
    // Both baselines are taken after the server started, so its listener and loop thread are
    // already in them and only the boards add to the difference.
    const int descriptorsBefore = OpenDescriptors();
    const int threadsBefore = Threads();
    std::vector<platform::UniqueFd> boards;
    for (int i = 0; i < kBoards; ++i) {
        boards.push_back(Connect());
        ASSERT_EQ(std::stoi(ExpectLink('C')), i);
    }
    // Each board costs its own socket here and the server's one; nothing per board beyond that.
    EXPECT_EQ(OpenDescriptors() - descriptorsBefore, 2 * kBoards);
    EXPECT_EQ(Threads(), threadsBefore);

    // Every board talks at once; each chunk arrives under its own board's slot and address.
    int error = 0;
    for (int i = 0; i < kBoards; ++i) {
        const std::string text = "board " + std::to_string(i);
        ASSERT_TRUE(platform::SendAll(boards[i].Get(), text.data(), text.size(), error));
    }
    std::vector<std::string> received(kBoards);
    for (int i = 0; i < kBoards; ++i) {
        auto note = m_notes.Next();
        ASSERT_TRUE(note && !note->link);
        // Notes from different boards can come in any order, so each text is filed by the slot in
        // its header.
        const int slot = std::stoi(note->bytes.substr(16, 3));
        ASSERT_GE(slot, 0);
        ASSERT_LT(slot, kBoards);
        EXPECT_EQ(note->bytes.substr(1, 15), "127.  0.  0.  1");
        received[slot] += note->bytes.substr(21);
    }
    for (int i = 0; i < kBoards; ++i)
        EXPECT_EQ(received[i], "board " + std::to_string(i));

    EXPECT_TRUE(m_server->Stop());
    for (auto& board : boards)
        ASSERT_TRUE(PeerClosed(board.Get()));
    EXPECT_FALSE(m_notes.Next(100ms)) << "Stop reports no board";
}

TEST_F(TcpSocketTest, FreedSlotsAreTakenAgainLowestFirst) {
    StartServer(6);
    std::vector<platform::UniqueFd> boards;
    for (int i = 0; i < 5; ++i) {
        boards.push_back(Connect());
        ExpectLink('C');
    }
    boards[3].Reset();  // the board leaves by itself...
    EXPECT_EQ(ExpectLink('D'), "  3");
    m_server->DisconnectClient(1);  // ...and the owner drops another
    for (int i = 0; i < 300 && m_server->IsInUse(3); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(m_server->ConnectedCount(), 3);

    // Boards held slots 0 to 4; with 1 and 3 freed, and 5 never used, these are the free slots in
    // ascending order.
    const char* expected[] = {"  1", "  3", "  5"};
    for (const char* slot : expected) {
        boards.push_back(Connect());
        EXPECT_EQ(ExpectLink('C'), slot);
    }
    boards.push_back(Connect());
    EXPECT_TRUE(PeerClosed(boards.back().Get())) << "all six slots taken";
    EXPECT_FALSE(m_notes.Next(100ms));
}

namespace {

// Collects what the server says on its debug channel.
QStringList g_warnings;
// Keeps messages of every type, so any other Qt message logged meanwhile would also count towards
// the total checked below.
void KeepWarning(QtMsgType, const QMessageLogContext&, const QString& text) {
    g_warnings.append(text);
}

}  // namespace

TEST_F(TcpSocketTest, OutOfDescriptorsTurnsBoardsAwayAndKeepsServing) {
    StartServer(8);
    auto first = Connect();
    ASSERT_EQ(ExpectLink('C'), "  0");
    // Sockets for the later boards exist before the limit drops: connecting needs no descriptor.
    std::vector<platform::UniqueFd> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(static_cast<std::uint16_t>(m_server->Port()));

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free number, and the limit is one above the highest number allowed.
    // If dup gives 10, a limit of 10 makes every new descriptor fail while those already open keep
    // working.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(lowestFree);  // no new descriptor for anyone
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(KeepWarning);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(::connect(waiting[i].Get(), reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
        EXPECT_TRUE(PeerClosed(waiting[i].Get())) << "board " << i << " is told at once, not left in the queue";
    }
    // The board already served still is.
    int error = 0;
    ASSERT_TRUE(platform::SendAll(first.Get(), "hb", 2, error));
    // Taken before the limit is restored, which shows the first board is served during the
    // shortage itself. Limit and message handler are put back before the note is asserted on, so a
    // failure there does not affect later tests.
    auto note = m_notes.Next();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(note && !note->link) << "no link notification for boards turned away";
    EXPECT_EQ(note->bytes.substr(21), "hb");
    ASSERT_FALSE(g_warnings.isEmpty());
    EXPECT_TRUE(g_warnings.front().contains(QStringLiteral("Too many open files"))) << g_warnings.front().toStdString();
    EXPECT_EQ(g_warnings.size(), 1) << "said once per shortage";

    // With descriptors back, boards are accepted again.
    ASSERT_EQ(::connect(waiting[2].Get(), reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
    // Slot 1, not 3: the two boards turned away used up no slot.
    EXPECT_EQ(ExpectLink('C'), "  1");
}
