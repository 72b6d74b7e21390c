// The server with its real owner: notifications handed to the window thread (this test's main
// thread) through uikit::HandOver, and the window stopping or dropping boards meanwhile. The
// server runs either on its own loop thread or on the window thread's event loop.
#include "tcpsocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>
#include <sys/socket.h>

#include "eventloop.h"
#include "handover.h"

using namespace std::chrono_literals;
using uikit::testing::Pump;
using uikit::testing::WaitUntil;

namespace {

struct Note {
    char kind;  // 'C', 'D' or 'd' for data
    int slot;
    std::string bytes;
};

using Serving = CTCPSocket::Serving;

class OwnerTest : public ::testing::TestWithParam<Serving> {
protected:
    void SetUp() override { StartServer(); }
    void TearDown() override {
        m_handOver.Close();
        m_server.reset();
    }

    void StartServer(int slotCount = 8) {
        m_server = std::make_unique<CTCPSocket>(slotCount);
        ASSERT_TRUE(m_server->Listen(0));
        m_handOver.Open();
        ASSERT_TRUE(m_server->Start(
            [this](const char* b, int n, void*) {
                const std::string bytes(b, static_cast<std::size_t>(n));
                m_handOver.Deliver([&] { Handle({bytes[16], std::stoi(bytes.substr(17, 3)), bytes}); });
            },
            [this](const char* b, int n, void*) {
                const std::string bytes(b, static_cast<std::size_t>(n));
                m_handOver.Deliver([&] { Handle({'d', std::stoi(bytes.substr(16, 3)), bytes.substr(21)}); });
            },
            nullptr, GetParam()));
    }
    void Handle(const Note& note) {
        m_notes.push_back(note);
        if (m_onNote)
            m_onNote(note);
    }
    platform::UniqueFd Connect() {
        int error = 0;
        auto fd = platform::ConnectTcp4("127.0.0.1", static_cast<std::uint16_t>(m_server->Port()), error);
        EXPECT_TRUE(fd.Valid()) << error;
        return fd;
    }
    bool WaitNotes(std::size_t count) {
        return WaitUntil([&] { return m_notes.size() >= count; });
    }
    // True once the peer sees the connection closed (end of file or reset), within 5 s; the
    // window's event loop runs meanwhile, as a server driven by it needs.
    static bool PeerClosed(int fd) {
        for (int i = 0; i < 500; ++i) {
            Pump(1);
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 9) > 0) {
                char buffer[4096];
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n <= 0)
                    return true;
            }
        }
        return false;
    }

    uikit::HandOver m_handOver;
    std::unique_ptr<CTCPSocket> m_server;
    std::vector<Note> m_notes;
    std::function<void(const Note&)> m_onNote;
};

}  // namespace

TEST_P(OwnerTest, TheWindowStopsTheServerFromInsideANotification) {
    auto first = Connect();
    ASSERT_TRUE(WaitNotes(1));
    // While the window handles the second board's arrival, the loop waits for it in the hand-over.
    bool stopped = false;
    m_onNote = [&](const Note& note) {
        if (note.kind == 'C' && note.slot == 1)
            stopped = m_server->Stop();
    };
    auto second = Connect();
    ASSERT_TRUE(WaitUntil([&] { return stopped; }, 10000)) << "Stop returned inside the hand-over";
    EXPECT_FALSE(m_server->IsRunning());
    EXPECT_EQ(m_server->ConnectedCount(), 0);
    EXPECT_TRUE(PeerClosed(first.Get()));
    EXPECT_TRUE(PeerClosed(second.Get()));

    // The same object serves again once the owner has cleared listening.
    m_onNote = nullptr;
    m_server->ClearListening();
    ASSERT_TRUE(m_server->Listen(0));
    ASSERT_TRUE(m_server->Start([this](const char* b, int n, void*) {
        const std::string bytes(b, static_cast<std::size_t>(n));
        m_handOver.Deliver([&] { Handle({bytes[16], std::stoi(bytes.substr(17, 3)), bytes}); });
    }, nullptr, nullptr, GetParam()));
    m_notes.clear();
    auto third = Connect();
    ASSERT_TRUE(WaitNotes(1));
    EXPECT_EQ(m_notes[0].kind, 'C');
    EXPECT_EQ(m_notes[0].slot, 0);
}

TEST_P(OwnerTest, StopWhileTheLoopWaitsForTheWindowIsBounded) {
    if (GetParam() == Serving::CallerEventLoop)
        GTEST_SKIP() << "the loop is the window's own: it never waits for it";
    auto board = Connect();
    ASSERT_TRUE(WaitNotes(1));
    int error = 0;
    ASSERT_TRUE(platform::SendAll(board.Get(), "hb", 2, error));
    std::this_thread::sleep_for(100ms);  // the loop is now waiting in the hand-over; we do not serve it

    // Ketterly's order: release waiting deliveries first, then stop.
    m_handOver.Interrupt();
    EXPECT_TRUE(m_server->Stop());
    EXPECT_TRUE(PeerClosed(board.Get()));
    Pump(50);
    EXPECT_EQ(m_notes.size(), 1u) << "the cancelled delivery never reaches the window";

    // Without that release the stop still ends, after its bounded wait.
    m_server->ClearListening();
    StartServer();
    m_notes.clear();
    auto again = Connect();
    ASSERT_TRUE(WaitNotes(1));
    ASSERT_TRUE(platform::SendAll(again.Get(), "hb", 2, error));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(m_server->Stop());
    EXPECT_TRUE(PeerClosed(again.Get()));
    // The loop still waits in the hand-over; closing it (TearDown) lets it end before destruction.
}

TEST_P(OwnerTest, DroppingABoardWhileItSendsReportsNothingMoreForIt) {
    auto talker = Connect();
    ASSERT_TRUE(WaitNotes(1));
    auto quiet = Connect();
    ASSERT_TRUE(WaitNotes(2));

    std::atomic<bool> writing{true};
    std::thread writer([&] {
        const std::string chunk(300, 'x');
        while (writing.load() && ::send(talker.Get(), chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
        }
    });
    bool dropped = false;
    m_onNote = [&](const Note& note) {
        if (note.kind == 'd' && note.slot == 0 && !dropped) {
            dropped = true;
            m_server->DisconnectClient(0);  // as the heartbeat timeout does, mid-stream
        }
    };
    ASSERT_TRUE(WaitUntil([&] { return dropped; }));
    const std::size_t notesAtDrop = m_notes.size();
    EXPECT_TRUE(PeerClosed(talker.Get()));
    writing = false;
    writer.join();
    EXPECT_FALSE(m_server->IsInUse(0));
    EXPECT_EQ(m_server->ConnectedCount(), 1);

    // The other board is still served, and the freed slot goes to the next board.
    int error = 0;
    ASSERT_TRUE(platform::SendAll(quiet.Get(), "hb", 2, error));
    ASSERT_TRUE(WaitUntil([&] { return !m_notes.empty() && m_notes.back().slot == 1; }));
    auto next = Connect();
    ASSERT_TRUE(WaitUntil([&] { return m_notes.back().kind == 'C'; }));
    EXPECT_EQ(m_notes.back().slot, 0);
    for (std::size_t i = notesAtDrop; i < m_notes.size(); ++i)
        EXPECT_FALSE(m_notes[i].slot == 0 && m_notes[i].kind != 'C') << "nothing from the dropped board";
}

TEST_P(OwnerTest, EachBoardsNotificationsArriveInOrderOnTheWindowThread) {
    constexpr int kBoards = 4;
    constexpr int kMessages = 40;
    const auto window = std::this_thread::get_id();
    bool elsewhere = false;
    m_onNote = [&](const Note&) { elsewhere = elsewhere || std::this_thread::get_id() != window; };
    std::vector<platform::UniqueFd> boards;
    for (int i = 0; i < kBoards; ++i) {
        boards.push_back(Connect());
        ASSERT_TRUE(WaitNotes(static_cast<std::size_t>(i) + 1));
    }
    // All boards talk at once, each in numbered pieces, then leave.
    std::vector<std::string> sent(kBoards);
    std::vector<std::thread> talkers;
    for (int b = 0; b < kBoards; ++b) {
        talkers.emplace_back([&, b] {
            int error = 0;
            for (int m = 0; m < kMessages; ++m) {
                const std::string piece = "<" + std::to_string(b) + ":" + std::to_string(m) + ">";
                platform::SendAll(boards[b].Get(), piece.data(), piece.size(), error);
                if (m % 8 == 0)
                    std::this_thread::sleep_for(1ms);
            }
            ::shutdown(boards[b].Get(), SHUT_WR);
        });
        for (int m = 0; m < kMessages; ++m)
            sent[b] += "<" + std::to_string(b) + ":" + std::to_string(m) + ">";
    }
    for (auto& talker : talkers)
        talker.join();
    auto left = [&] {
        int count = 0;
        for (const auto& note : m_notes)
            count += note.kind == 'D' ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(WaitUntil([&] { return left() == kBoards; }, 10000));
    EXPECT_FALSE(elsewhere) << "a notification ran off the window thread";

    std::vector<std::string> received(kBoards);
    std::vector<std::string> order(kBoards);  // C, then data, then D
    for (const auto& note : m_notes) {
        ASSERT_GE(note.slot, 0);
        ASSERT_LT(note.slot, kBoards);
        if (note.kind == 'd') {
            EXPECT_LE(note.bytes.size(), 512u);
            received[note.slot] += note.bytes;
            if (order[note.slot].empty() || order[note.slot].back() != 'd')
                order[note.slot] += 'd';
        } else {
            order[note.slot] += note.kind;
        }
    }
    for (int b = 0; b < kBoards; ++b) {
        EXPECT_EQ(received[b], sent[b]) << "board " << b;
        EXPECT_EQ(order[b], "CdD") << "board " << b;
    }
}

TEST_P(OwnerTest, ANestedEventLoopInsideANotificationGetsNoOtherNotification) {
    // A window showing a modal box while it handles a board: nothing else is handled meanwhile,
    // and what arrived meanwhile follows once the box is gone.
    auto first = Connect();
    ASSERT_TRUE(WaitNotes(1));
    bool inside = false;
    bool nested = false;
    platform::UniqueFd second;
    m_onNote = [&](const Note& note) {
        nested = nested || inside;
        if (note.kind == 'd' && note.slot == 0 && !second.Valid()) {
            inside = true;
            second = Connect();
            int error = 0;
            platform::SendAll(first.Get(), "more", 4, error);
            Pump(300);  // the modal box's loop
            inside = false;
        }
    };
    int error = 0;
    ASSERT_TRUE(platform::SendAll(first.Get(), "hb", 2, error));
    ASSERT_TRUE(WaitUntil([&] { return m_notes.size() >= 4; }));
    EXPECT_FALSE(nested) << "a notification was handled inside another";
    std::string fromFirst;
    for (std::size_t i = 1; i < m_notes.size(); ++i)
        if (m_notes[i].slot == 0)
            fromFirst += m_notes[i].bytes;
    EXPECT_EQ(fromFirst, "hbmore");
    EXPECT_TRUE(std::any_of(m_notes.begin(), m_notes.end(), [](const Note& n) { return n.kind == 'C' && n.slot == 1; }));
}

TEST_P(OwnerTest, OutOfDescriptorsBoardsAreTurnedAwayAndTheOthersServed) {
    auto first = Connect();
    ASSERT_TRUE(WaitNotes(1));
    // Sockets for the later boards exist before the limit drops: connecting needs no descriptor.
    std::vector<platform::UniqueFd> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(static_cast<std::uint16_t>(m_server->Port()));
    const auto connectTo = [&](int fd) {
        return ::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
    };

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(lowestFree);  // no new descriptor for anyone
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    bool turnedAway = true;
    for (int i = 0; i < 2; ++i)
        turnedAway = connectTo(waiting[i].Get()) && PeerClosed(waiting[i].Get()) && turnedAway;
    int error = 0;
    const bool sent = platform::SendAll(first.Get(), "hb", 2, error);
    const bool served = WaitUntil([&] { return m_notes.size() >= 2; });
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(turnedAway) << "boards are told at once, not left in the queue";
    ASSERT_TRUE(sent && served) << "the board already served still is";
    EXPECT_EQ(m_notes[1].kind, 'd') << "no link notification for boards turned away";
    EXPECT_EQ(m_notes[1].bytes, "hb");

    // With descriptors back, boards are accepted again.
    ASSERT_TRUE(connectTo(waiting[2].Get()));
    ASSERT_TRUE(WaitNotes(3));
    EXPECT_EQ(m_notes[2].kind, 'C');
    EXPECT_EQ(m_notes[2].slot, 1);
}

INSTANTIATE_TEST_SUITE_P(Serving, OwnerTest, ::testing::Values(Serving::OwnThread, Serving::CallerEventLoop),
                         [](const auto& info) {
                             return info.param == Serving::OwnThread ? std::string("OwnThread")
                                                                     : std::string("CallerEventLoop");
                         });
