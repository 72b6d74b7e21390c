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

    platform::PtyPair m_pty;
    uikit::HandOver m_handOver;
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

// The reader gathers what arrives shortly after a first read into one hand-over: bytes written in
// trickles, bursts beyond the buffer and pauses must all arrive once, in order, in chunks of 1-1024.
TEST_F(SerialPortPage, TrickledAndBurstBytesArriveCompleteAndInOrder) {
    CSerial serial;
    ASSERT_TRUE(Open(serial));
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
TEST_F(SerialPortPage, APauseBetweenFramesKeepsThemApart) {
    CSerial serial;
    ASSERT_TRUE(Open(serial));
    ASSERT_EQ(::write(m_pty.master.Get(), "AB", 2), 2);
    ASSERT_TRUE(WaitUntil([&] { return m_received == "AB"; })) << "a short frame is held back";
    ASSERT_EQ(::write(m_pty.master.Get(), "CDE", 3), 3);
    ASSERT_TRUE(WaitUntil([&] { return m_received == "ABCDE"; }));
    EXPECT_EQ(m_chunks, (std::vector<std::string>{"AB", "CDE"}));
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
