#include "serial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/ioctl.h>
#include <unistd.h>

#include <QTimer>

#include "eventloop.h"
#include "handover.h"

using uikit::testing::Pump;
using uikit::testing::WaitUntil;

namespace {

// Modem lines the test sets by hand, since a pty has none.
class FakeLines : public platform::LineControl {
public:
    bool GetLines(int, int& bits, int&) override {
        bits = m_bits.load();
        return true;
    }
    bool ChangeLines(int, int bits, bool on, int&) override {
        std::lock_guard lock(m_mutex);
        m_changes.push_back({bits, on});
        return true;
    }
    bool SetBreak(int, bool on, int&) override {
        std::lock_guard lock(m_mutex);
        m_changes.push_back({-1, on});
        return true;
    }
    void SetInputs(int bits) { m_bits = bits; }
    std::vector<std::pair<int, bool>> Changes() {
        std::lock_guard lock(m_mutex);
        return m_changes;
    }

private:
    std::atomic<int> m_bits{0};
    std::mutex m_mutex;
    std::vector<std::pair<int, bool>> m_changes;
};

class SerialPortPage : public ::testing::Test {
protected:
    void SetUp() override {
        int error = 0;
        ASSERT_TRUE(platform::OpenPtyPair(m_pty, error));
        m_pty.slave.Reset();
    }
    bool Open(CSerial& serial, int baud = 9600) {
        return serial.OpenPort(
            &m_handOver, [this](const std::uint8_t* b, std::size_t n, std::int64_t) {
                EXPECT_EQ(b[n], 0) << "a zero byte follows the data";
                m_received.append(reinterpret_cast<const char*>(b), n);
                m_chunks.emplace_back(reinterpret_cast<const char*>(b), n);
            },
            [this](int message, int value) { m_lines.emplace_back(message, value); }, m_pty.slavePath, baud, 0, 8, 0);
    }

    // Takes every 100 ms, as the page's status tick does.
    void TakeOnATick(CSerial& serial) {
        QObject::connect(&m_tick, &QTimer::timeout, [&serial] { serial.TakeReceived(); });
        m_tick.start(100);
    }

    platform::PtyPair m_pty;
    uikit::HandOver m_handOver;
    QTimer m_tick;
    std::string m_received;
    std::vector<std::string> m_chunks;  // one per hand-over
    std::vector<std::pair<int, int>> m_lines;
};

}  // namespace

TEST_F(SerialPortPage, ReceivesAndWritesBytes) {
    CSerial serial;
    ASSERT_TRUE(Open(serial, 194000));
    const std::string data(3000, 'x');
    ASSERT_EQ(::write(m_pty.master.Get(), data.data(), data.size()), 3000);
    ASSERT_TRUE(WaitUntil([&] { return m_received.size() == data.size(); })) << m_received.size();

    const std::uint8_t out[] = {0x12, 0x34};
    EXPECT_EQ(serial.WriteBytes(2, out), 2u);
    char got[2];
    ASSERT_EQ(::read(m_pty.master.Get(), got, 2), 2);
    EXPECT_EQ(got[0], 0x12);
    EXPECT_EQ(serial.WriteBytes(0, out), 0u);
    EXPECT_TRUE(m_lines.empty()) << "a pty has no modem lines: nothing changes";

    EXPECT_TRUE(serial.ClosePort());
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_EQ(serial.WriteBytes(2, out), 0u);
    EXPECT_FALSE(serial.SetLine(CSerial::Line::Dtr, true));
}

// Whether the owner needs chunk times, and whether it takes on a tick of its own or only when asked.
struct ReadingCase {
    bool chunkTimesNeeded;
    bool ownerTicks;
};

class SerialReading : public SerialPortPage, public ::testing::WithParamInterface<ReadingCase> {
protected:
    bool OpenForCase(CSerial& serial) {
        serial.SetChunkTimesNeeded(GetParam().chunkTimesNeeded);
        if (GetParam().ownerTicks)
            TakeOnATick(serial);
        return Open(serial);
    }
};

INSTANTIATE_TEST_SUITE_P(Cases, SerialReading,
                         ::testing::Values(ReadingCase{true, false}, ReadingCase{true, true},
                                           ReadingCase{false, false}, ReadingCase{false, true}));

// The reader gathers what arrives shortly after a first read into one hand-over, or hands a steady
// stream to the owner's takes: bytes written in trickles, bursts beyond the buffer and pauses must
// all arrive once, in order, in chunks of 1-1024.
TEST_P(SerialReading, TrickledAndBurstBytesArriveCompleteAndInOrder) {
    CSerial serial;
    ASSERT_TRUE(OpenForCase(serial));
    std::string data(60000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    std::thread writer([&] {
        const std::size_t sizes[] = {1, 11, 3, 200, 1023, 1, 2500, 64};
        const int pausesUs[] = {0, 300, 1000, 2500, 7000};
        std::size_t at = 0;
        for (std::size_t k = 0; at < data.size(); ++k) {
            const std::size_t size = std::min(sizes[k % std::size(sizes)], data.size() - at);
            ASSERT_EQ(::write(m_pty.master.Get(), data.data() + at, size), static_cast<ssize_t>(size));
            at += size;
            std::this_thread::sleep_for(std::chrono::microseconds(pausesUs[k % std::size(pausesUs)]));
        }
    });
    const bool all = WaitUntil([&] { return m_received.size() >= data.size(); }, 20000);
    writer.join();
    ASSERT_TRUE(all) << m_received.size();
    Pump(20);
    EXPECT_TRUE(m_received == data) << "bytes lost, doubled or out of order";
    for (const auto& chunk : m_chunks)
        ASSERT_TRUE(!chunk.empty() && chunk.size() <= CSerial::kReadSize) << chunk.size();
}

// A quiet line is handed over without waiting for more, so a pause between two frames keeps them
// apart for the page's frame line breaks.
TEST_P(SerialReading, APauseBetweenFramesKeepsThemApart) {
    CSerial serial;
    ASSERT_TRUE(OpenForCase(serial));
    ASSERT_EQ(::write(m_pty.master.Get(), "AB", 2), 2);
    ASSERT_TRUE(WaitUntil([&] { return m_received == "AB"; })) << "a short frame is held back";
    ASSERT_EQ(::write(m_pty.master.Get(), "CDE", 3), 3);
    ASSERT_TRUE(WaitUntil([&] { return m_received == "ABCDE"; }));
    EXPECT_EQ(m_chunks, (std::vector<std::string>{"AB", "CDE"}));
}

// While a steady stream is read at the owner's takes, the owner comes to need chunk times (its
// frame line break is switched on): what arrives from then on is read as it arrives again, so
// frames written apart while the owner is busy stay apart.
TEST_F(SerialPortPage, ChunkTimesNeededAgainTakeEffectDuringASteadyStream) {
    CSerial serial;
    serial.SetChunkTimesNeeded(false);
    TakeOnATick(serial);
    ASSERT_TRUE(Open(serial));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load()) {
            ASSERT_EQ(::write(m_pty.master.Get(), "ss", 2), 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    Pump(400);  // the owner takes on its tick meanwhile
    serial.SetChunkTimesNeeded(true);
    stop = true;
    writer.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the stream's end, read as it came
    serial.TakeReceived();
    const std::size_t streamChunks = m_chunks.size();
    ASSERT_EQ(m_received, std::string(m_received.size(), 's'));

    for (const char* frame : {"AB", "CD"}) {
        ASSERT_EQ(::write(m_pty.master.Get(), frame, 2), 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the owner runs no events
    }
    serial.TakeReceived();
    const std::vector<std::string> frames(m_chunks.begin() + static_cast<std::ptrdiff_t>(streamChunks), m_chunks.end());
    EXPECT_EQ(frames, (std::vector<std::string>{"AB", "CD"}));
}

TEST_F(SerialPortPage, PostsLineChangesAndStartsFromOffAtEachOpen) {
    FakeLines lines;
    CSerial serial(lines);
    lines.SetInputs(TIOCM_CTS);
    ASSERT_TRUE(Open(serial));
    ASSERT_TRUE(WaitUntil([&] { return m_lines.size() == 1; }));
    EXPECT_EQ(m_lines[0], std::make_pair(CSerial::kCtsMessage, 16));

    lines.SetInputs(TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR);
    ASSERT_TRUE(WaitUntil([&] { return m_lines.size() == 4; }));
    lines.SetInputs(0);
    ASSERT_TRUE(WaitUntil([&] { return m_lines.size() == 8; }));
    const std::vector<std::pair<int, int>> expected{
        {1125, 16}, {1126, 32}, {1127, 64}, {1128, 128}, {1125, 0}, {1126, 0}, {1127, 0}, {1128, 0}};
    EXPECT_EQ(m_lines, expected);

    // CTS held on across a close and a new open is reported again.
    lines.SetInputs(TIOCM_CTS);
    ASSERT_TRUE(WaitUntil([&] { return m_lines.size() == 9; }));
    serial.ClosePort();
    m_lines.clear();
    ASSERT_TRUE(Open(serial));
    ASSERT_TRUE(WaitUntil([&] { return m_lines.size() == 1; }));
    EXPECT_EQ(m_lines[0], std::make_pair(CSerial::kCtsMessage, 16));

    EXPECT_TRUE(serial.SetLine(CSerial::Line::Dtr, true));
    EXPECT_TRUE(serial.SetLine(CSerial::Line::Rts, false));
    EXPECT_TRUE(serial.SetLine(CSerial::Line::Break, true));
    const auto changes = lines.Changes();
    ASSERT_GE(changes.size(), 3u);
    EXPECT_EQ(changes[changes.size() - 3], std::make_pair(static_cast<int>(TIOCM_DTR), true));
    EXPECT_EQ(changes[changes.size() - 2], std::make_pair(static_cast<int>(TIOCM_RTS), false));
    EXPECT_EQ(changes[changes.size() - 1], std::make_pair(-1, true));
}

TEST_F(SerialPortPage, ClosingNeverWaitsForAPageThatIsNotListening) {
    CSerial serial;
    ASSERT_TRUE(Open(serial));
    ASSERT_EQ(::write(m_pty.master.Get(), "abc", 3), 3);
    // The reader blocks handing "abc" to this thread, which does not serve it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(serial.ClosePort());
    EXPECT_FALSE(serial.IsOpen());
    CSerial second;
    EXPECT_TRUE(Open(second)) << "the port is free again";
}

TEST_F(SerialPortPage, RefusesMissingOrBusyPorts) {
    CSerial first;
    ASSERT_TRUE(Open(first));
    CSerial second;
    EXPECT_FALSE(Open(second));
    EXPECT_EQ(second.LastError(), EBUSY);
    EXPECT_FALSE(second.OpenPort(&m_handOver, nullptr, nullptr, "/nonexistent/tty", 9600, 0, 8, 0));
    EXPECT_FALSE(second.IsOpen());
}
