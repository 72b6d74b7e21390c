// The server with its real owner: notifications handed to the window thread (this test's main
// thread) through uikit::HandOver, and the window stopping or dropping boards meanwhile.
#include "tcpsocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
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

class OwnerTest : public ::testing::Test {
protected:
    void SetUp() override { StartServer(); }
    void TearDown() override {
        m_handOver.Close();
        m_server.reset();
    }

    void StartServer() {
        m_server = std::make_unique<CTCPSocket>(8);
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
            nullptr));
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
    // True once the peer sees the connection closed (end of file or reset), within 5 s.
    static bool PeerClosed(int fd) {
        for (int i = 0; i < 500; ++i) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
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

TEST_F(OwnerTest, TheWindowStopsTheServerFromInsideANotification) {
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
    }, nullptr, nullptr));
    m_notes.clear();
    auto third = Connect();
    ASSERT_TRUE(WaitNotes(1));
    EXPECT_EQ(m_notes[0].kind, 'C');
    EXPECT_EQ(m_notes[0].slot, 0);
}

TEST_F(OwnerTest, StopWhileTheLoopWaitsForTheWindowIsBounded) {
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

TEST_F(OwnerTest, DroppingABoardWhileItSendsReportsNothingMoreForIt) {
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
