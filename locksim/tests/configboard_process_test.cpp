#include "configlayout.h"
#include "fakehiddevice.h"
#include "hiddevice.h"
#include "hiddevices.h"
#include "lockframe.h"
#include "simprocess.h"
#include "socketutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace simtest;
using lockproto::Bytes;
namespace fs = std::filesystem;

constexpr std::size_t kReport = 65;  // report id 0 and 64 frame bytes

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "locksim-config-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    std::string operator/(const char* name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

Bytes Frame(std::uint8_t command, const Bytes& data) {
    return lockproto::BuildConfigFrame(command, data.data(), data.size());
}

Bytes Cat(const Bytes& first, const Bytes& second) {
    Bytes out = first;
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

bolvane::WifiLayout Wifi(const std::string& address) {
    bolvane::WifiLayout wifi;
    wifi.server.deviceId = "LOCK0001";
    wifi.server.frameHeader = "LOCK";
    wifi.server.lockFeedback = 1;
    wifi.server.serverAddress = address;
    wifi.server.port = 9000;
    wifi.account = "bench-network";
    wifi.password = "secret-password";
    return wifi;
}

/// The next configuration frame on the line; empty on timeout or when no frame starts there.
Bytes ReadConfigFrame(int fd, std::chrono::milliseconds limit = 3000ms) {
    const auto deadline = Clock::now() + limit;
    Bytes frame(2);
    if (!ReadExactly(fd, frame.data(), 2, deadline) || frame[0] != lockproto::kConfigFrameStart || frame[1] < 4)
        return {};
    frame.resize(frame[1]);
    if (!ReadExactly(fd, frame.data() + 2, frame.size() - 2, deadline))
        return {};
    return frame;
}

/// Text from the line up to and including the first CR LF; what came when none did.
std::string ReadTextLine(int fd, std::chrono::milliseconds limit = 3000ms) {
    const auto deadline = Clock::now() + limit;
    std::string text;
    char byte = 0;
    while (text.find("\r\n") == std::string::npos && WaitReadable(fd, deadline) && ::read(fd, &byte, 1) == 1)
        text += byte;
    return text;
}

bool HasLogLine(const std::string& out, const std::string& line) {
    return std::regex_search(out, std::regex(R"((^|\n)\d\d:\d\d:\d\d\.\d{3} board 1 )" + line + "\n"));
}

// The tool's side of the HID link: 65-byte reports, frames of up to 64 bytes in each.
class HidTool {
public:
    explicit HidTool(platform::HidDevice& device) : m_device(device) {}

    void Send(const Bytes& bytes) {
        for (std::size_t from = 0; from < bytes.size(); from += kReport - 1) {
            Bytes report(kReport, 0x00);
            const std::size_t n = std::min(kReport - 1, bytes.size() - from);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), n, report.begin() + 1);
            int error = 0;
            ASSERT_TRUE(m_device.WriteReport(report.data(), report.size(), error)) << std::strerror(error);
        }
    }

    /// The next input report whole, id byte first; empty when none comes within the limit.
    Bytes NextReport(std::chrono::milliseconds limit = 3000ms) {
        if (!WaitReadable(m_device.Fd(), Clock::now() + limit))
            return {};
        Bytes report(kReport);
        int error = 0;
        const ssize_t got = m_device.ReadReport(report.data(), report.size(), m_wake, error);
        report.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return report;
    }

    /// A frame from as many reports as its length byte asks for.
    Bytes NextFrame() {
        Bytes frame;
        do {
            const Bytes report = NextReport();
            if (report.size() != kReport)
                return {};
            frame.insert(frame.end(), report.begin() + 1, report.end());
        } while (frame.size() < 2 || frame.size() < frame[1]);
        frame.resize(frame[1]);
        return frame;
    }

private:
    platform::HidDevice& m_device;
    platform::WakeEvent m_wake;
};

}  // namespace

TEST(ConfigBoardProcess, SerialBoardAnswersStoresAndSendsDebugText) {
    const bolvane::WifiLayout wifi = Wifi(std::string(48, 'w'));  // the largest WIFI set: 136 bytes
    const Bytes set = Frame(0xC3, bolvane::EncodeWifi(wifi));
    ASSERT_EQ(set.size(), 136u);

    struct Case {
        bool failSaves;
        std::uint8_t status;
        Bytes readBack;
    } cases[] = {
        {false, 0x00, bolvane::EncodeWifi(wifi)},
        {true, 0x01, bolvane::EncodeWifi({})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failSaves ? "--fail-saves" : "saving");
        const Pty pty = OpenPty();
        ASSERT_TRUE(pty.master.Valid() && !pty.slave.empty());
        const int line = pty.master.Get();
        std::vector<std::string> args{"config", "--port", pty.slave, "--type", "2"};
        if (c.failSaves)
            args.push_back("--fail-saves");
        Child child(args);
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(
            child.WaitForOut("board 1 configuration board type 2 on " + pty.slave + ", 9600 baud 8-N-1\n", 5000ms))
            << child.Seen() << child.Err();

        const Bytes query{0xA5, 0x04, 0xC0, 0x61};
        Write(line, query.data(), query.size());
        EXPECT_EQ(ReadConfigFrame(line), Bytes({0xA5, 0x06, 0xC0, 0x00, 0x02, 0x61}));

        // In two pieces, as a slow line would bring it.
        Write(line, set.data(), 70);
        std::this_thread::sleep_for(20ms);
        Write(line, set.data() + 70, set.size() - 70);
        EXPECT_EQ(ReadConfigFrame(line), Frame(0xC3, {c.status}));

        const Bytes read = Frame(0xC4, {});
        Write(line, read.data(), read.size());
        EXPECT_EQ(ReadConfigFrame(line), Frame(0xC4, Cat({0x00}, c.readBack)));

        const Bytes debugOn = Text("DEBUG_ON");
        Write(line, debugOn.data(), debugOn.size());
        const std::string text = ReadTextLine(line);
        EXPECT_TRUE(text.starts_with("debug: board type 2, uptime ") && text.ends_with(" s\r\n")) << text;

        child.Signal(SIGTERM);
        EXPECT_EQ(child.Wait(3000ms), 0);
        const std::string out = child.Out();
        EXPECT_TRUE(HasLogLine(out, "recv: A5 04 C0 61")) << out;
        EXPECT_TRUE(HasLogLine(out, "send: A5 06 C0 00 02 61")) << out;
        EXPECT_TRUE(HasLogLine(out, "recv: 44 45 42 55 47 5F 4F 4E")) << out;
    }
}

TEST(ConfigBoardProcess, HidBoardIsListedAnswersInReportsAndStoresLongFrames) {
    TempDir tmp;
    {
        platform::FakeHidDevice probe;
        std::string error;
        if (!probe.Start(tmp / "probe", "hidraw0", error))
            GTEST_SKIP() << "FUSE cannot be mounted here, so the HID board is not tested: " << error;
    }
    const std::string dev = tmp / "dev";
    const std::string sys = tmp / "sys";
    Child child({"config", "--hid", dev, "--sysfs", sys, "--type", "2"});
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.WaitForOut("\n", 15000ms)) << child.Seen() << child.Err();
    EXPECT_EQ(child.Seen().substr(0, child.Seen().find('\n')), dev + "/hidraw0");

    const auto devices = platform::ListHidDevices({sys, dev});
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].vendorId, 0x4159);
    EXPECT_EQ(devices[0].productId, 0x434C);
    EXPECT_EQ(devices[0].product, "Lock Config Board");
    EXPECT_EQ(devices[0].inputReportLength, kReport);
    EXPECT_EQ(devices[0].outputReportLength, kReport);

    platform::HidDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(devices[0], error)) << std::strerror(error);
    HidTool tool(device);

    tool.Send({0xA5, 0x04, 0xC0, 0x61});
    Bytes typeReport(kReport, 0x00);
    const Bytes answer{0xA5, 0x06, 0xC0, 0x00, 0x02, 0x61};
    std::copy(answer.begin(), answer.end(), typeReport.begin() + 1);
    EXPECT_EQ(tool.NextReport(), typeReport);

    // 96 bytes: two reports out, and a 97-byte read reply in two reports back.
    const Bytes data = bolvane::EncodeWifi(Wifi("10.0.0.1"));
    const Bytes set = Frame(0xC3, data);
    ASSERT_GT(set.size(), kReport - 1);
    ASSERT_LE(set.size(), 2 * (kReport - 1));
    tool.Send(set);
    EXPECT_EQ(tool.NextFrame(), Frame(0xC3, {0x00}));
    tool.Send(Frame(0xC4, {}));
    EXPECT_EQ(tool.NextFrame(), Frame(0xC4, Cat({0x00}, data)));

    tool.Send(Text("DEBUG_ON"));
    const Bytes report = tool.NextReport();
    const std::string text(report.begin() + std::min<std::size_t>(1, report.size()), report.end());
    EXPECT_TRUE(text.starts_with("debug: board type 2, uptime ")) << text;
    EXPECT_EQ(report.size(), kReport);

    device.Close();
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(5000ms), 0);
    EXPECT_TRUE(platform::ListHidDevices({sys, dev}).empty()) << "the board should be gone once it ends";
    const std::string out = child.Out();
    EXPECT_TRUE(HasLogLine(out, "recv: " + std::string("A5 60 C3 .*"))) << out;
}

TEST(ConfigBoardProcess, RefusesBadArguments) {
    TempDir tmp;
    const std::string busy = tmp / "busy";
    fs::create_directories(busy + "/something");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* says;  // in stdout when it succeeds, in stderr when it fails
    } cases[] = {
        {{"config", "--help"}, 0, "--fail-saves"},
        {{"config"}, 2, "one of --port PATH and --hid DIR"},
        {{"config", "--port", "/nonexistent/tty", "--hid", tmp / "dev"}, 2, "one of --port PATH and --hid DIR"},
        {{"config", "--port", "/nonexistent/tty", "--type", "6"}, 2, "--type"},
        {{"config", "--port", "/nonexistent/tty", "--fail-saves=yes"}, 2, "--fail-saves takes no value"},
        {{"config", "--port", "/nonexistent/tty", "--sysfs", tmp / "sys"}, 2, "--sysfs goes with --hid"},
        {{"config", "--port", "/dev/null"}, 2, "not a terminal"},
        // Mounting would hide what the directory holds, or the real devices of the system.
        {{"config", "--hid", busy}, 2, "missing or empty directory"},
        {{"config", "--hid", tmp / "dev", "--sysfs", "/sys"}, 2, "not the kernel's"},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& arg : c.args)
            name += arg + ' ';
        Child child(c.args);
        ASSERT_TRUE(child.Started()) << name;
        EXPECT_EQ(child.Wait(5000ms), c.exitCode) << name;
        const std::string text = c.exitCode == 0 ? child.Out() : child.Err();
        EXPECT_NE(text.find(c.says), std::string::npos) << name << ": " << text;
    }
    EXPECT_TRUE(fs::exists(busy + "/something"));
}
