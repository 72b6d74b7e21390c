#include "serialdevice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

platform::PtyPair MakePty() {
    platform::PtyPair pty;
    int error = 0;
    EXPECT_TRUE(platform::OpenPtyPair(pty, error)) << platform::ErrorText(error);
    return pty;
}

// Reads what the device receives until count bytes came or nothing more arrives for a while.
std::string ReadDevice(platform::SerialDevice& device, std::size_t count) {
    platform::WakeEvent never;
    std::string got;
    while (got.size() < count) {
        if (!device.Wait(never, true, 2000).readable)
            break;
        char buffer[512];
        int error = 0;
        const ssize_t n = device.Read(buffer, sizeof buffer, error);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

std::string ReadMaster(int fd, std::size_t count) {
    std::string got;
    while (got.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            break;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// Stands for a port with modem lines: keeps the line bits a test sets.
class FakeLines : public platform::LineControl {
public:
    bool GetLines(int, int& bits, int&) override {
        bits = lines;
        return true;
    }
    bool ChangeLines(int, int bits, bool on, int&) override {
        lines = on ? lines | bits : lines & ~bits;
        return true;
    }
    bool SetBreak(int, bool on, int&) override {
        breaking = on;
        return true;
    }
    int lines = 0;
    bool breaking = false;
};

}  // namespace

TEST(SerialDevice, AHeldPortIsRefusedUntilItIsClosed) {
    auto pty = MakePty();
    platform::SerialDevice first, second;
    int error = 0;
    ASSERT_TRUE(first.Open(pty.slavePath, error)) << platform::ErrorText(error);
    EXPECT_FALSE(second.Open(pty.slavePath, error));
    EXPECT_EQ(error, EBUSY);
    EXPECT_FALSE(second.IsOpen());
    first.Close();
    EXPECT_TRUE(second.Open(pty.slavePath, error)) << platform::ErrorText(error);
}

TEST(SerialDevice, OpenFailsWithTheSystemError) {
    platform::SerialDevice device;
    int error = 0;
    EXPECT_FALSE(device.Open("/nonexistent/ttyUSB9", error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(platform::ErrorText(ENOENT), "No such file or directory");
}

TEST(SerialDevice, ConfiguresAnyBaudRateAboveZero) {
    auto pty = MakePty();
    platform::SerialDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(pty.slavePath, error));
    const struct {
        int baud;
        bool accepted;
    } cases[] = {{9600, true}, {194000, true}, {250000, true}, {921600, true}, {0, false}, {-9600, false}};
    for (const auto& c : cases) {
        error = 0;
        EXPECT_EQ(device.Configure(c.baud, error), c.accepted) << c.baud;
        int applied = 0;
        if (c.accepted) {
            ASSERT_TRUE(device.BaudRate(applied, error));
            EXPECT_EQ(applied, c.baud);
        } else {
            EXPECT_EQ(error, EINVAL) << c.baud;
        }
    }
}

TEST(SerialDevice, ConfigureMakesACookedLineRaw8N1) {
    auto pty = MakePty();
    termios cooked{};
    ASSERT_EQ(::tcgetattr(pty.slave.Get(), &cooked), 0);
    cooked.c_iflag |= ICRNL | IXON | ISTRIP;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_cflag |= PARENB | CSTOPB | CRTSCTS;
    ASSERT_EQ(::tcsetattr(pty.slave.Get(), TCSANOW, &cooked), 0);

    platform::SerialDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(pty.slavePath, error));
    ASSERT_TRUE(device.Configure(115200, error)) << platform::ErrorText(error);
    termios t{};
    ASSERT_EQ(::tcgetattr(device.Fd(), &t), 0);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);

    // Every byte value passes both ways unchanged: no echo, no line editing, no signals, no
    // XON/XOFF, no CR/LF translation.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    ASSERT_EQ(::write(pty.master.Get(), all.data(), all.size()), 256);
    EXPECT_EQ(ReadDevice(device, all.size()), all);
    EXPECT_EQ(device.WriteFor(all.data(), all.size(), 1s, error), all.size());
    EXPECT_EQ(error, 0);
    EXPECT_EQ(ReadMaster(pty.master.Get(), all.size()), all);
}

TEST(SerialDevice, ConfiguresTheFramingOfTheLine) {
    auto pty = MakePty();
    platform::SerialDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(pty.slavePath, error));
    using platform::Parity;
    const struct {
        platform::LineSettings settings;
        bool accepted;
        tcflag_t parity;
        bool twoStops;
    } cases[] = {
        {{9600, 8, Parity::None, false}, true, 0, false},
        {{9600, 7, Parity::Even, true}, true, PARENB, true},
        {{1200, 5, Parity::Odd, false}, true, PARENB | PARODD, false},
        {{194000, 6, Parity::None, true}, true, 0, true},
        {{9600, 9, Parity::None, false}, false, 0, false},
        {{9600, 4, Parity::None, false}, false, 0, false},
    };
    for (const auto& c : cases) {
        error = 0;
        ASSERT_EQ(device.Configure(c.settings, error), c.accepted) << c.settings.dataBits;
        if (!c.accepted) {
            EXPECT_EQ(error, EINVAL);
            continue;
        }
        termios t{};
        ASSERT_EQ(::tcgetattr(device.Fd(), &t), 0);
        // A pty always reads back 8 bits without parity enable; what it keeps shows the rest.
        EXPECT_EQ(t.c_cflag & PARODD, c.parity & PARODD) << c.settings.dataBits;
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops) << c.settings.dataBits;
        EXPECT_EQ(t.c_iflag & INPCK, 0u) << "parity is sent, received bytes are not checked";
    }
}

TEST(SerialDevice, PurgeDiscardsInputNotYetRead) {
    auto pty = MakePty();
    platform::SerialDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(pty.slavePath, error));
    ASSERT_TRUE(device.Configure(9600, error));
    ASSERT_EQ(::write(pty.master.Get(), "stale", 5), 5);
    platform::WakeEvent never;
    ASSERT_TRUE(device.Wait(never, true, 2000).readable);
    ASSERT_TRUE(device.Purge(error)) << platform::ErrorText(error);
    char buffer[16];
    EXPECT_EQ(device.Read(buffer, sizeof buffer, error), -1);
    EXPECT_EQ(error, EAGAIN);
}

TEST(SerialDevice, WaitEndsOnInputWakeTimeAndHangUp) {
    auto pty = MakePty();
    platform::SerialDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(pty.slavePath, error));
    ASSERT_TRUE(device.Configure(9600, error));
    platform::WakeEvent wake;

    std::thread waker([&] { wake.Signal(); });
    const auto woken = device.Wait(wake);
    waker.join();
    EXPECT_TRUE(woken.woken);
    EXPECT_FALSE(woken.readable);

    platform::WakeEvent quiet;
    ASSERT_EQ(::write(pty.master.Get(), "x", 1), 1);
    EXPECT_TRUE(device.Wait(quiet).readable);
    // Not watching the port: waiting input does not end the wait.
    EXPECT_TRUE(device.Wait(quiet, false, 0).timedOut);

    char buffer[4];
    ASSERT_EQ(device.Read(buffer, sizeof buffer, error), 1);
    pty.master.Reset();
    EXPECT_TRUE(device.Wait(quiet).hungUp);
    EXPECT_LE(device.Read(buffer, sizeof buffer, error), 0);
}

TEST(SerialDevice, ModemLinesOfAPtyFailHarmlessly) {
    auto pty = MakePty();
    platform::SerialDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(pty.slavePath, error));
    platform::ModemStatus status;
    const std::function<bool(int&)> calls[] = {[&](int& e) { return device.SetDtr(true, e); },
                                               [&](int& e) { return device.SetRts(false, e); },
                                               [&](int& e) { return device.GetModemStatus(status, e); }};
    for (const auto& call : calls) {
        error = 0;
        EXPECT_FALSE(call(error));
        EXPECT_TRUE(error == ENOTTY || error == EINVAL) << platform::ErrorText(error);
    }
    EXPECT_EQ(device.WriteFor("ok", 2, 1s, error), 2u);
    EXPECT_EQ(ReadMaster(pty.master.Get(), 2), "ok");
}

TEST(SerialDevice, ModemLinesAndBreakGoThroughTheGivenLineControl) {
    auto pty = MakePty();
    FakeLines lines;
    platform::SerialDevice device(lines);
    int error = 0;
    ASSERT_TRUE(device.Open(pty.slavePath, error));

    ASSERT_TRUE(device.SetDtr(true, error));
    ASSERT_TRUE(device.SetRts(true, error));
    EXPECT_EQ(lines.lines, TIOCM_DTR | TIOCM_RTS);
    ASSERT_TRUE(device.SetDtr(false, error));
    EXPECT_EQ(lines.lines, TIOCM_RTS);
    ASSERT_TRUE(device.SetBreak(true, error));
    EXPECT_TRUE(lines.breaking);
    ASSERT_TRUE(device.SetBreak(false, error));
    EXPECT_FALSE(lines.breaking);

    const struct {
        int bits;
        bool cts, dsr, ring, dcd;
    } cases[] = {{0, false, false, false, false},
                 {TIOCM_CTS, true, false, false, false},
                 {TIOCM_DSR, false, true, false, false},
                 {TIOCM_RNG, false, false, true, false},
                 {TIOCM_CAR, false, false, false, true},
                 {TIOCM_CTS | TIOCM_CAR | TIOCM_DTR, true, false, false, true}};
    for (const auto& c : cases) {
        lines.lines = c.bits;
        platform::ModemStatus s;
        ASSERT_TRUE(device.GetModemStatus(s, error));
        EXPECT_EQ(std::vector<bool>({s.cts, s.dsr, s.ring, s.dcd}), std::vector<bool>({c.cts, c.dsr, c.ring, c.dcd}))
            << c.bits;
    }
}

TEST(SerialDevice, WriteGivesUpWhenTheOtherSideStopsReading) {
    auto pty = MakePty();
    platform::SerialDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(pty.slavePath, error));
    ASSERT_TRUE(device.Configure(9600, error));
    const std::vector<char> megabyte(1 << 20, 'x');
    const std::size_t written = device.WriteFor(megabyte.data(), megabyte.size(), 100ms, error);
    EXPECT_LT(written, megabyte.size());
    EXPECT_EQ(error, ETIMEDOUT);
}
