/*
 * Exercises HidDevice against a device node that a separate program serves, then checks that fake
 * device itself. The fixture starts the program for each test, and the bodies work both ends:
 * HidDevice, or a plain descriptor, on the node and FakeHidDevice behind it. Because the two ends
 * run in different processes, tests wait for the reported count of open files or waiting readers
 * before they push, wake or unplug. Reports read through HidDevice carry the id byte first, 0 when
 * the device numbers none, so they are one byte longer than what was pushed.
 */
#include "hiddevice.h"

#include "fakehiddevice.h"
#include "fakehidsysfs.h"
#include "hiddevices.h"
#include "hidtestutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <numeric>
#include <ostream>

#include <fcntl.h>
#include <unistd.h>

using platform::FakeHidDevice;
using platform::HidDevice;
using platform::HidDeviceInfo;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Gives distinct neighbouring bytes, so a shifted or cut report shows up in a comparison:
// Counting(64, 0x80) runs from 0x80 to 0xBF.
Bytes Counting(std::size_t size, std::uint8_t first) {
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// A hidraw node served by the fake device program; the test skips where FUSE cannot be mounted.
class HidDeviceTest : public ::testing::Test {
protected:
    // Skipping here keeps the test body from running, but TearDown still runs; Stop counts a
    // program that is not running as success, so a skipped test does not turn into a failed one.
    void SetUp() override {
        std::string error;
        if (!m_fake.Start(m_tmp / "dev", "hidraw0", error))
            GTEST_SKIP() << "FUSE cannot be mounted here, so the hidraw path is not tested: " << error;
    }
    void TearDown() override { EXPECT_TRUE(m_fake.Stop()) << "the device program ends cleanly"; }

    // Describes the node by hand, so tests that only open it need no sysfs tree. The numbered flag
    // decides whether ReadReport puts a 0 byte in front.
    HidDeviceInfo Node(bool numbered) const {
        HidDeviceInfo info;
        info.name = "hidraw0";
        info.path = m_fake.NodePath();
        info.numberedInputReports = numbered;
        return info;
    }

    // Reads one report on another thread, so the test can act while the reader waits.
    std::future<std::pair<ssize_t, Bytes>> ReadLater(HidDevice& device, std::size_t size, int& error) {
        // The async policy matters: a deferred call would start only at get(), and a wait for a
        // waiting reader before that would run into its limit. The device and error are held by
        // reference, so both must outlive the future, and error may be looked at only after get()
        // has returned.
        return std::async(std::launch::async, [&device, size, &error, this] {
            Bytes buffer(size);
            const ssize_t got = device.ReadReport(buffer.data(), buffer.size(), m_wake, error);
            // A wake (0) or a failure (-1) leaves an empty report, so only the count tells them
            // apart.
            buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            return std::make_pair(got, buffer);
        });
    }

    // Declared before m_fake and so destroyed after it: the program serving the mount below this
    // directory has been stopped by then.
    hidtest::TempDir m_tmp;
    FakeHidDevice m_fake;
    platform::WakeEvent m_wake;
};

}  // namespace

TEST_F(HidDeviceTest, BoardIsListedOpenedWrittenAndRead) {
    platform::AddFakeHidraw(m_tmp / "sys", {.name = "hidraw0",
                                            .vendorId = 0x4159,
                                            .productId = 0x434C,
                                            .hidName = "Lock Config",
                                            .reportDescriptor = hidtest::kVendor64Descriptor,
                                            .bcdDevice = "0100"});
    // The first path is the made-up sysfs tree, the second the mounted directory, so the listed
    // path must match the node really being served.
    const auto devices = platform::ListHidDevices({m_tmp / "sys", m_tmp / "dev"});
    ASSERT_EQ(devices.size(), 1u);
    ASSERT_EQ(devices[0].path, m_fake.NodePath());
    ASSERT_EQ(devices[0].outputReportLength, 65u);

    HidDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(devices[0], error)) << std::strerror(error);
    Bytes report = Counting(65, 0);
    report[0] = 0;  // report id
    ASSERT_TRUE(device.WriteReport(report.data(), report.size(), error)) << std::strerror(error);
    // The write reaches the node unchanged, its leading id byte included.
    EXPECT_EQ(m_fake.NextWritten(), report);

    // The board's reply arrives on hidraw without the id byte; the reader gets it in front.
    const Bytes reply = Counting(64, 0x80);
    // A push reaches only files open at that moment; the write seen above came through this one,
    // so the reply has a queue to land in.
    ASSERT_TRUE(m_fake.PushInput(reply));
    Bytes buffer(devices[0].inputReportLength);
    ASSERT_EQ(device.ReadReport(buffer.data(), buffer.size(), m_wake, error), 65);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(Bytes(buffer.begin() + 1, buffer.end()), reply);
}

// One row: the report pushed, the size of the reader's buffer and the exact bytes ReadReport must
// leave in it, which also fixes the count it returns.
struct ShapeCase {
    const char* name;
    bool numbered;
    Bytes delivered;  // as hidraw gives it
    std::size_t buffer;
    Bytes expected;
};

// GoogleTest finds this by argument type and prints the case name instead of dumping the object's
// bytes.
void PrintTo(const ShapeCase& c, std::ostream* out) {
    *out << c.name;
}

// Inherits the fixture as well as the parameter, so each row runs against a freshly started device
// program.
class HidReportShapeTest : public HidDeviceTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(HidReportShapeTest, ReportsHaveTheIdByteFirst) {
    const auto& param = GetParam();
    HidDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(Node(param.numbered), error)) << std::strerror(error);
    ASSERT_TRUE(m_fake.WaitForOpenFiles(1));
    ASSERT_TRUE(m_fake.PushInput(param.delivered));
    Bytes buffer(param.buffer);
    const ssize_t got = device.ReadReport(buffer.data(), buffer.size(), m_wake, error);
    ASSERT_GT(got, 0) << std::strerror(error);
    buffer.resize(static_cast<std::size_t>(got));
    EXPECT_EQ(buffer, param.expected);
}

// In the cut rows 70 bytes, 1 to 70, meet a buffer of 65. Unnumbered, the 0 put in front takes one
// place and 1 to 64 follow, which is Counting(65, 0); numbered, 1 to 65 fit, which is Counting(65,
// 1).
INSTANTIATE_TEST_SUITE_P(
    HidShapes, HidReportShapeTest,
    ::testing::Values(ShapeCase{"Unnumbered", false, {1, 2, 3}, 65, {0, 1, 2, 3}},
                      ShapeCase{"Numbered", true, {2, 0xAA, 0xBB}, 65, {2, 0xAA, 0xBB}},
                      // A report longer than the buffer is cut, as hidraw does; the id byte still counts.
                      ShapeCase{"UnnumberedCut", false, Counting(70, 1), 65, Counting(65, 0)},
                      ShapeCase{"NumberedCut", true, Counting(70, 1), 65, Counting(65, 1)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidDeviceTest, ReaderWaitsForTheNextReport) {
    HidDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(Node(false), error)) << std::strerror(error);
    auto read = ReadLater(device, 65, error);
    // Pushing only after the reader is known to wait makes this test the wake-up, not the reading
    // of a report already queued.
    ASSERT_TRUE(m_fake.WaitForWaitingReaders(1));
    ASSERT_TRUE(m_fake.PushInput(Bytes{0x55, 0x66}));
    const auto [got, report] = read.get();
    EXPECT_EQ(got, 3) << std::strerror(error);
    EXPECT_EQ(report, (Bytes{0, 0x55, 0x66}));
}

TEST_F(HidDeviceTest, WakeEventEndsAWaitingRead) {
    HidDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(Node(false), error)) << std::strerror(error);
    auto read = ReadLater(device, 65, error);
    ASSERT_TRUE(m_fake.WaitForWaitingReaders(1));
    m_wake.Signal();
    // A count of 0 marks the wake event, apart from a report (above 0) and a failure (-1).
    EXPECT_EQ(read.get().first, 0);
}

// A reading-only handle takes queued reports straight away and still waits when none is left.
TEST_F(HidDeviceTest, ReadingHandleTakesQueuedReportsThenWaits) {
    HidDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(Node(false), error, HidDevice::Access::Read)) << std::strerror(error);
    ASSERT_TRUE(m_fake.WaitForOpenFiles(1));
    // The first byte differs in each report, so the reads below also prove the order.
    for (std::uint8_t i = 1; i <= 3; ++i)
        ASSERT_TRUE(m_fake.PushInput(Bytes{i, 0x20}));
    Bytes buffer(65);
    for (std::uint8_t i = 1; i <= 3; ++i) {
        ASSERT_EQ(device.ReadReport(buffer.data(), buffer.size(), m_wake, error), 3) << std::strerror(error);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), (Bytes{0, i, 0x20}));
    }
    // The three queued reports are used up, so this read has to wait until 9 is pushed.
    auto read = ReadLater(device, 65, error);
    ASSERT_TRUE(m_fake.WaitForWaitingReaders(1));
    ASSERT_TRUE(m_fake.PushInput(Bytes{9}));
    EXPECT_EQ(read.get(), std::make_pair(ssize_t{2}, Bytes{0, 9}));
    auto stopped = ReadLater(device, 65, error);
    ASSERT_TRUE(m_fake.WaitForWaitingReaders(1));
    m_wake.Signal();
    EXPECT_EQ(stopped.get().first, 0);
}

TEST_F(HidDeviceTest, UnpluggedDeviceFailsReadsWritesAndOpens) {
    HidDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(Node(false), error)) << std::strerror(error);
    auto read = ReadLater(device, 65, error);
    ASSERT_TRUE(m_fake.WaitForWaitingReaders(1));
    ASSERT_TRUE(m_fake.Remove());
    // The error variable is written on the reader's thread; get() comes first so that the check
    // after it sees the finished value.
    EXPECT_EQ(read.get().first, -1);
    EXPECT_EQ(error, EIO);

    const Bytes report{0, 1, 2};
    // The old file is still open, so the write gets as far as the node and fails with ENODEV,
    // whereas a new open finds no name and fails with ENOENT.
    EXPECT_FALSE(device.WriteReport(report.data(), report.size(), error));
    EXPECT_EQ(error, ENODEV);
    HidDevice again;
    EXPECT_FALSE(again.Open(Node(false), error));
    EXPECT_EQ(error, ENOENT);

    // Plugged in again: a new open works, the old file stays dead.
    ASSERT_TRUE(m_fake.Restore());
    ASSERT_TRUE(again.Open(Node(false), error)) << std::strerror(error);
    // The dead file counts as open until it is closed, hence two. The push that follows goes only
    // to the new one.
    ASSERT_TRUE(m_fake.WaitForOpenFiles(2));
    ASSERT_TRUE(m_fake.PushInput(Bytes{7}));
    Bytes buffer(65);
    EXPECT_EQ(again.ReadReport(buffer.data(), buffer.size(), m_wake, error), 2);
    EXPECT_EQ(device.ReadReport(buffer.data(), buffer.size(), m_wake, error), -1);
    EXPECT_EQ(error, EIO);
}

// Removal marks the file as gone but keeps its queue, so the first read still returns the report
// and only the second fails. The node is numbered, so two pushed bytes are read as two.
TEST_F(HidDeviceTest, ReportsQueuedBeforeRemovalAreStillRead) {
    HidDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(Node(true), error)) << std::strerror(error);
    ASSERT_TRUE(m_fake.WaitForOpenFiles(1));
    ASSERT_TRUE(m_fake.PushInput(Bytes{1, 0x10}));
    ASSERT_TRUE(m_fake.Remove());
    Bytes buffer(65);
    EXPECT_EQ(device.ReadReport(buffer.data(), buffer.size(), m_wake, error), 2);
    EXPECT_EQ(device.ReadReport(buffer.data(), buffer.size(), m_wake, error), -1);
    EXPECT_EQ(error, EIO);
}

TEST_F(HidDeviceTest, CloseReleasesTheNode) {
    HidDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(Node(false), error)) << std::strerror(error);
    ASSERT_TRUE(m_fake.WaitForOpenFiles(1));
    device.Close();
    // The kernel passes the release on after close() has returned, so the count is waited for
    // instead of checked at once.
    EXPECT_TRUE(m_fake.WaitForOpenFiles(0));
    Bytes buffer(65);
    // With no file left the read must fail at once, not wait for a report.
    EXPECT_EQ(device.ReadReport(buffer.data(), buffer.size(), m_wake, error), -1);
    EXPECT_EQ(error, EBADF);
}

// What later tests build on: the fake device itself.

TEST_F(HidDeviceTest, FakeAnswersWritesThroughEchoAndResponder) {
    HidDevice device;
    int error = 0;
    ASSERT_TRUE(device.Open(Node(false), error)) << std::strerror(error);
    ASSERT_TRUE(m_fake.SetEcho(fakehid::EchoMode::WithoutFirst));
    const Bytes request{0, 0xC0, 0x01};
    ASSERT_TRUE(device.WriteReport(request.data(), request.size(), error));
    Bytes buffer(65);
    ASSERT_EQ(device.ReadReport(buffer.data(), buffer.size(), m_wake, error), 3);
    // The echo drops the leading 0, giving C0 01, and ReadReport puts a 0 back in front, so the
    // reply equals the request.
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), request);

    // With echo left on, the echoed copy would be read along with the responder's reports.
    ASSERT_TRUE(m_fake.SetEcho(fakehid::EchoMode::Off));
    // One write may bring several reports, read in the order returned. Indexing written[1] holds
    // because the node refuses writes shorter than two bytes.
    m_fake.SetResponder([](const Bytes& written) { return std::vector<Bytes>{{written[1], 0xA5}, {0xEE}}; });
    ASSERT_TRUE(device.WriteReport(request.data(), request.size(), error));
    ASSERT_EQ(device.ReadReport(buffer.data(), buffer.size(), m_wake, error), 3);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), (Bytes{0, 0xC0, 0xA5}));
    ASSERT_EQ(device.ReadReport(buffer.data(), buffer.size(), m_wake, error), 2);
    EXPECT_EQ(buffer[1], 0xEE);
}

TEST_F(HidDeviceTest, FakeNodeBlocksAPlainReadUntilAReportComes) {
    // Opened without O_NONBLOCK; with it, a read on an empty queue would return EAGAIN instead of
    // waiting.
    const int fd = ::open(m_fake.NodePath().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    auto read = std::async(std::launch::async, [fd] {
        Bytes buffer(16);
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return buffer;
    });
    ASSERT_TRUE(m_fake.WaitForWaitingReaders(1));
    ASSERT_TRUE(m_fake.PushInput(Bytes{9, 8, 7}));
    // Read straight from the node, the report has no id byte added: three bytes in, three out.
    EXPECT_EQ(read.get(), (Bytes{9, 8, 7}));
    // hidraw refuses writes shorter than an id byte and one data byte.
    EXPECT_EQ(::write(fd, "\0", 1), -1);
    EXPECT_EQ(errno, EINVAL);
    ::close(fd);
}

// Uses no fixture, so it also runs where FUSE cannot be mounted. The fake's destructor then calls
// Stop on a device that never started.
TEST(FakeHidDevice, StartFailsCleanlyWithoutItsProgram) {
    hidtest::TempDir tmp;
    FakeHidDevice fake;
    std::string error;
    EXPECT_FALSE(fake.Start(tmp / "dev", "hidraw0", error, tmp / "missing-program"));
    EXPECT_NE(error.find("cannot start"), std::string::npos) << error;
}
