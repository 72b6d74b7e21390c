#include "serialport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include "eventloop.h"
#include "failingioctl.h"
#include "fakeserialsysfs.h"
#include "handover.h"
#include "ptybridge.h"
#include "serialdevice.h"

using namespace std::chrono_literals;
using uikit::testing::WaitUntil;

namespace {

// Counts the hand-overs a worker has started, so a test knows one is pending without serving it.
class CountingOwner : public platform::Delivery {
public:
    bool Deliver(const std::function<void()>& call) override {
        ++started;
        return handOver.Deliver(call);
    }
    void Post(const std::function<void()>& call) override { handOver.Post(call); }
    void Interrupt() override { handOver.Interrupt(); }
    void Resume() override { handOver.Resume(); }

    uikit::HandOver handOver;
    std::atomic<int> started{0};
};

// A hang is a failure, not a test run that never ends.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                  std::fprintf(stderr, "Watchdog: the test hung\n");
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        int error = 0;
        ASSERT_TRUE(platform::OpenPtyPair(m_pty, error)) << platform::ErrorText(error);
    }

    CSerialPort::ByteHandler Collect(std::string& into) {
        return [this, &into](const std::uint8_t* bytes, std::size_t count, int portNumber) {
            for (std::size_t i = 0; i < count; ++i)
                into.push_back(static_cast<char>(bytes[i]));
            m_portNumber = portNumber;
        };
    }
    CSerialPort::ErrorHandler CollectErrors() {
        return [this](const std::string& text) { m_errors.push_back(text); };
    }

    bool Initialise(CSerialPort& port, int baud = 9600, platform::Delivery* owner = nullptr) {
        return port.Initialise(owner ? owner : &m_owner, Collect(m_received), kPort, m_pty.slavePath, baud,
                               CollectErrors());
    }
    void Open(CSerialPort& port) {
        ASSERT_TRUE(Initialise(port));
        ASSERT_TRUE(port.StartMonitor());
    }

    // The board's side of the line.
    void FromBoard(const std::string& bytes) {
        ASSERT_EQ(::write(m_pty.master.Get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string ToBoard(std::size_t count) {
        std::string got;
        while (got.size() < count) {
            pollfd p{m_pty.master.Get(), POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            char buffer[256];
            const ssize_t n = ::read(m_pty.master.Get(), buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    static constexpr int kPort = 3;
    platform::PtyPair m_pty;
    uikit::HandOver m_owner;
    std::string m_received;
    int m_portNumber = 0;
    std::vector<std::string> m_errors;
};

}  // namespace

TEST_F(SerialPortTest, ABurstArrivesCompleteAndInOrder) {
    CSerialPort port;
    Open(port);
    std::string burst;
    for (int i = 0; i < 300; ++i)
        burst.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    FromBoard(burst);
    ASSERT_TRUE(WaitUntil([&] { return m_received.size() >= burst.size(); }));
    EXPECT_EQ(m_received, burst);
    EXPECT_EQ(m_portNumber, kPort);
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(SerialPortTest, AWriteReachesTheBoardAndDiscardsInputWaitingUnread) {
    CSerialPort port;
    Open(port);
    // In canonical mode the tty holds input back until a line ends, so "stale" waits unread in
    // the port while the write is made.
    termios raw{};
    ASSERT_EQ(::tcgetattr(m_pty.slave.Get(), &raw), 0);
    termios holding = raw;
    holding.c_lflag |= ICANON;
    ASSERT_EQ(::tcsetattr(m_pty.slave.Get(), TCSANOW, &holding), 0);
    FromBoard("stale");

    const std::uint8_t frame[] = {0x00, 0x00, 0x00, 0x00, 0x08, 0x03, 0x84, 0x8F};
    port.RequestWrite(frame, sizeof frame);
    EXPECT_EQ(ToBoard(sizeof frame), std::string(reinterpret_cast<const char*>(frame), sizeof frame));

    // Raw again: had "stale" survived the write, it would be read now, ahead of "fresh".
    ASSERT_EQ(::tcsetattr(m_pty.slave.Get(), TCSANOW, &raw), 0);
    FromBoard("fresh");
    ASSERT_TRUE(WaitUntil([&] { return m_received.size() >= 5; }));
    EXPECT_EQ(m_received, "fresh");
}

TEST_F(SerialPortTest, APortHeldElsewhereIsNotOpened) {
    CSerialPort first;
    Open(first);
    CSerialPort second;
    std::string none;
    EXPECT_FALSE(second.Initialise(&m_owner, Collect(none), 4, m_pty.slavePath, 9600));
    EXPECT_FALSE(second.IsOpen());
    first.Close();
    ASSERT_TRUE(WaitUntil([&] { return !first.IsOpen(); }));

    platform::SerialDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(m_pty.slavePath, error));
    EXPECT_FALSE(second.Initialise(&m_owner, Collect(none), 4, m_pty.slavePath, 9600));
    EXPECT_FALSE(second.IsOpen());
}

TEST_F(SerialPortTest, CloseThenInitialiseAtOnceStartsAFreshSession) {
    Watchdog watchdog(20s);
    CSerialPort port;
    Open(port);
    FromBoard("a");
    ASSERT_TRUE(WaitUntil([&] { return m_received == "a"; }));
    port.Close();
    // The old monitor thread still holds the port: Initialise waits for it to let go.
    ASSERT_TRUE(Initialise(port));
    ASSERT_TRUE(port.StartMonitor());
    FromBoard("b");
    ASSERT_TRUE(WaitUntil([&] { return m_received.size() >= 2; }));
    EXPECT_EQ(m_received, "ab");
}

TEST_F(SerialPortTest, InitialiseAndDestructionReleaseAThreadBlockedInAHandOver) {
    Watchdog watchdog(20s);
    CountingOwner owner;
    auto port = std::make_unique<CSerialPort>();
    std::string old;
    // No events are served while a hand-over is pending: the monitor thread stays blocked in it.
    const auto blockedIn = [&](int handOvers) {
        for (int i = 0; i < 5000 && owner.started.load() < handOvers; ++i)
            std::this_thread::sleep_for(1ms);
        return owner.started.load() == handOvers;
    };
    ASSERT_TRUE(port->Initialise(&owner, Collect(old), kPort, m_pty.slavePath, 9600));
    ASSERT_TRUE(port->StartMonitor());
    FromBoard("old");
    ASSERT_TRUE(blockedIn(1));

    ASSERT_TRUE(Initialise(*port, 9600, &owner));
    ASSERT_TRUE(port->StartMonitor());
    FromBoard("new");
    ASSERT_TRUE(WaitUntil([&] { return m_received.size() >= 3; }));
    EXPECT_EQ(m_received, "new");
    EXPECT_EQ(old, "");  // the released hand-over never ran

    const int handOvers = owner.started.load();
    FromBoard("late");
    ASSERT_TRUE(blockedIn(handOvers + 1));
    port.reset();
    uikit::testing::Pump(50);
    EXPECT_EQ(m_received, "new");
}

TEST_F(SerialPortTest, ASettingsFailureIsReportedByItsStepButThePortStaysOpen) {
    using testing_ioctl::LineRequest;
    const struct {
        const char* what;
        int baud;
        std::optional<LineRequest> failing;
        int error;
        const char* box;
    } cases[] = {
        {"no baud rate", 0, {}, EINVAL, "SetCommState()"},
        {"a negative baud rate", -9600, {}, EINVAL, "SetCommState()"},
        {"reading the line settings", 9600, LineRequest::ReadSettings, EIO, "GetCommState()"},
        {"writing the line settings", 9600, LineRequest::WriteSettings, EIO, "SetCommState()"},
    };
    for (const auto& c : cases) {
        m_errors.clear();
        CSerialPort port;
        if (c.failing)
            testing_ioctl::FailNext(*c.failing, c.error);
        ASSERT_TRUE(port.Initialise(&m_owner, Collect(m_received), 7, m_pty.slavePath, c.baud, CollectErrors()))
            << c.what;
        ASSERT_EQ(m_errors.size(), 1u) << c.what;
        EXPECT_EQ(m_errors[0], std::string("WARNING:  ") + c.box + " Failed with the following error: \n" +
                                   platform::ErrorText(c.error) + "\nPort: 7\n")
            << c.what;
        EXPECT_TRUE(port.IsOpen()) << c.what;
        EXPECT_TRUE(port.StartMonitor()) << c.what;
    }
}

TEST_F(SerialPortTest, AHangUpIsReportedOnceAndLeavesTheThreadAsleep) {
    CSerialPort port;
    Open(port);
    m_pty.master.Reset();  // the board's side goes away
    ASSERT_TRUE(WaitUntil([&] { return !m_errors.empty(); }));
    EXPECT_EQ(m_errors[0], "WARNING:  ReadFile() Failed with the following error: \nInput/output error\nPort: 3\n");

    // A thread that kept polling the dead port would burn the whole interval.
    const double before = CpuSeconds();
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(CpuSeconds() - before, 0.1);

    const std::uint8_t byte = 0x55;
    port.RequestWrite(&byte, 1);
    ASSERT_TRUE(WaitUntil([&] { return m_errors.size() >= 2; }));
    EXPECT_EQ(m_errors[1], "WARNING:  WriteFile() Failed with the following error: \nInput/output error\nPort: 3\n");
    uikit::testing::Pump(100);
    EXPECT_EQ(m_errors.size(), 2u);
    EXPECT_TRUE(port.IsMonitoring());
}

namespace {

// A port kept through unplugs: what it says, as the owner sees it.
class ReturningPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath(QStringLiteral("sys/class/tty"));
        QDir(m_dir.path()).mkpath(QStringLiteral("dev"));
        QDir(m_dir.path()).mkpath(QStringLiteral("lock"));
        m_sources.sysfsRoot = Path("sys");
        m_sources.devRoot = Path("dev");
        m_sources.lockDirs = {Path("lock")};
        m_sources.extraPorts = "";
    }
    std::string Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)).toStdString(); }
    void Open(CSerialPort& port, const std::string& path) {
        port.KeepThroughUnplug(
            [this](CSerialPort::LinkChange change, const std::string& name) {
                m_changes.push_back((change == CSerialPort::LinkChange::Lost ? "lost " : "back ") + name);
            },
            m_sources);
        ASSERT_TRUE(port.Initialise(&m_owner, [this](const std::uint8_t* bytes, std::size_t count, int) {
            m_received.append(reinterpret_cast<const char*>(bytes), count);
        }, 4, path, 115200, [this](const std::string& text) { m_errors.push_back(text); }));
        ASSERT_TRUE(port.StartMonitor());
    }
    // The board's bytes reach the window, and the window's reach the board.
    void ExpectBytesBothWays(CSerialPort& port, PtyBridge& bridge, const std::string& in, const std::string& out) {
        const std::size_t before = m_received.size();
        ASSERT_TRUE(bridge.ToPort(in));
        EXPECT_TRUE(WaitUntil([&] { return m_received.size() >= before + in.size(); }));
        EXPECT_EQ(m_received.substr(before), in);
        port.RequestWrite(reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
        EXPECT_EQ(bridge.FromPort(out.size()), out);
    }

    QTemporaryDir m_dir;
    platform::SerialPortSources m_sources;
    uikit::HandOver m_owner;
    std::string m_received;
    std::vector<std::string> m_changes;
    std::vector<std::string> m_errors;
};

}  // namespace

TEST_F(ReturningPortTest, APtyLinkThatGoesAndComesBackIsReopenedAndAWriteOfTheGapGoesOnce) {
    Watchdog watchdog(60s);
    const std::string link = Path("ttyBench");
    PtyBridge bridge(QString::fromStdString(link), QString::fromStdString(Path("board")));
    ASSERT_TRUE(bridge.Start());
    CSerialPort port;
    Open(port, link);
    ExpectBytesBothWays(port, bridge, "AB", "12");

    bridge.Stop();
    ASSERT_TRUE(WaitUntil([&] { return m_changes.size() == 1; }));
    EXPECT_EQ(m_changes[0], "lost " + link);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_TRUE(port.IsWaitingForDevice());
    const std::uint8_t queued[] = {'Q', 'Z'};
    port.RequestWrite(queued, sizeof queued);  // asked for while the port is away

    ASSERT_TRUE(bridge.Start());
    ASSERT_TRUE(WaitUntil([&] { return m_changes.size() == 2; }));
    EXPECT_EQ(m_changes[1], "back " + link);
    EXPECT_EQ(bridge.FromPort(4, 500), "QZ");  // once, and nothing else
    ExpectBytesBothWays(port, bridge, "CD", "34");
    EXPECT_EQ(m_received, "ABCD");
    EXPECT_TRUE(m_errors.empty()) << m_errors[0];
    EXPECT_FALSE(port.IsWaitingForDevice());
    EXPECT_EQ(m_changes.size(), 2u);

    // A close ends a wait: nothing more is said, and the thread ends.
    bridge.Stop();
    ASSERT_TRUE(WaitUntil([&] { return m_changes.size() == 3; }));
    port.Close();
    ASSERT_TRUE(WaitUntil([&] { return !port.IsMonitoring(); }));
    EXPECT_FALSE(port.IsOpen());
    ASSERT_TRUE(bridge.Start());
    uikit::testing::Pump(200);
    EXPECT_EQ(m_changes.size(), 3u);
}

TEST_F(ReturningPortTest, AnAdapterIsFoundAgainUnderAnotherNameAndTheOtherIdenticalOneIsLeft) {
    Watchdog watchdog(60s);
    // Two adapters that differ only in their serials; ours comes back as ttyUSB2, after the
    // other one has taken the place and name ours had.
    platform::FakeUsbSerial ours;
    ours.name = "ttyUSB0";
    ours.serial = "A10K3XYZ";
    ours.byId = "usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0";
    platform::FakeUsbSerial other = ours;  // in our adapter's USB port, under its name
    other.serial = "A10K4QRS";
    other.byId = "usb-FTDI_FT232R_USB_UART_A10K4QRS-if00-port0";
    platform::AddFakeUsbSerial(m_sources.sysfsRoot, m_sources.devRoot, ours);
    PtyBridge bridge(QString::fromStdString(Path("dev/ttyUSB0")), QString::fromStdString(Path("board")));
    ASSERT_TRUE(bridge.Start());
    CSerialPort port;
    Open(port, Path("dev/ttyUSB0"));
    ExpectBytesBothWays(port, bridge, "AB", "12");

    bridge.Stop();
    platform::RemoveFakeUsbSerial(m_sources.sysfsRoot, m_sources.devRoot, ours);
    ASSERT_TRUE(WaitUntil([&] { return m_changes.size() == 1; }));
    EXPECT_EQ(m_changes[0], "lost ttyUSB0");
    const std::uint8_t queued[] = {'Q'};
    port.RequestWrite(queued, sizeof queued);

    platform::AddFakeUsbSerial(m_sources.sysfsRoot, m_sources.devRoot, other);
    PtyBridge otherBridge(QString::fromStdString(Path("dev/ttyUSB0")), QString::fromStdString(Path("otherboard")));
    ASSERT_TRUE(otherBridge.Start());
    uikit::testing::Pump(300);
    EXPECT_EQ(m_changes.size(), 1u) << "the other adapter is not ours";

    ours.name = "ttyUSB2";
    ours.port = "1-4";
    platform::AddFakeUsbSerial(m_sources.sysfsRoot, m_sources.devRoot, ours);
    ASSERT_TRUE(bridge.Start(QString::fromStdString(Path("dev/ttyUSB2"))));
    ASSERT_TRUE(WaitUntil([&] { return m_changes.size() == 2; }));
    EXPECT_EQ(m_changes[1], "back ttyUSB2");
    EXPECT_EQ(bridge.FromPort(2, 500), "Q");
    EXPECT_EQ(otherBridge.FromPort(1, 100), "");
    ExpectBytesBothWays(port, bridge, "CD", "34");
    EXPECT_EQ(m_received, "ABCD");
}
