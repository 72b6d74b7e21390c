#include "hidusb.h"

#include "eventloop.h"
#include "fakehidfolder.h"
#include "handover.h"
#include "hidtestutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <ostream>
#include <thread>

#include <unistd.h>

using platform::FakeHidDevice;
using platform::HidNodeWatch;
using uikit::testing::WaitUntil;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint16_t kVendor = 0x4159;
constexpr std::uint16_t kProduct = 0x434C;

Bytes Counting(std::size_t size, std::uint8_t first) {
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// The configuration board's interface with other report sizes: count bytes in, count bytes out.
Bytes VendorDescriptor(std::uint8_t inputBytes, std::uint8_t outputBytes) {
    Bytes d = hidtest::kVendor64Descriptor;
    d[17] = inputBytes;   // Report Count of the input item
    d[30] = outputBytes;  // ... of the output item
    return d;
}

class HidUsbTest : public ::testing::Test {
protected:
    void SetUp() override { m_handOver = std::make_unique<uikit::HandOver>(); }

    platform::HidSources Sources() const { return m_folder.Sources(); }

    // False (and the test skipped) where FUSE cannot be mounted.
    bool Plug(const std::string& name, const Bytes& descriptor, std::uint16_t vendor = kVendor,
              std::uint16_t product = kProduct) {
        if (m_folder.Plug(name, descriptor, vendor, product, "Lock Config Board", m_skip))
            return true;
        m_skip = "FUSE cannot be mounted here, so the hidraw path is not tested: " + m_skip;
        return false;
    }

    void Unplug(const std::string& name) { m_folder.Unplug(name); }
    FakeHidDevice& Fake(const std::string& name) { return m_folder.Fake(name); }

    bool Open(CHIDUSB& hid, std::uint16_t vendor = kVendor, std::uint16_t product = kProduct) {
        return hid.Open(
            m_handOver.get(),
            [this, &hid] { m_reports.emplace_back(hid.ReceiveBuffer(), hid.ReceiveBuffer() + hid.ReceivedCount()); },
            [this](const HidNodeWatch::Event& event) { m_changes.push_back(event); }, vendor, product);
    }

    hidtest::FakeHidFolder m_folder;
    std::unique_ptr<uikit::HandOver> m_handOver;
    std::vector<Bytes> m_reports;
    std::vector<HidNodeWatch::Event> m_changes;
    std::string m_skip;
};

// Polls condition without running this thread's events (the owner stays busy meanwhile).
bool WaitWithoutEvents(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

#define PLUG_OR_SKIP(...)                                                                                              \
    if (!Plug(__VA_ARGS__))                                                                                            \
        GTEST_SKIP() << m_skip;

}  // namespace

TEST_F(HidUsbTest, OpenDescribesTheDeviceItFound) {
    PLUG_OR_SKIP("hidraw0", VendorDescriptor(8, 8), 0x1234, 0x5678);
    PLUG_OR_SKIP("hidraw1", hidtest::kVendor64Descriptor);
    CHIDUSB hid(Sources());
    ASSERT_TRUE(Open(hid));
    const std::string path = (m_folder.Root() / "dev/hidraw1").string();
    EXPECT_EQ(hid.DevicePath(), path);
    EXPECT_EQ(hid.InfoText(), "\r\n\r\nGUID : 4d1e55b2-f16f-11cf-88cb-011110030\r\n"
                              "厂商号：4159\r\n产品号：434C\r\n版本号：0105\r\n设备路径：" +
                                  path +
                                  "\r\n读访问打开HidUsb设备成功！\r\n写访问打开HidUsb设备成功！\r\n"
                                  "注册HidUsb设备成功！\r\n");
    EXPECT_TRUE(hid.IsOpen());
}

TEST_F(HidUsbTest, OpenForIdsNoDeviceHasFailsWithoutText) {
    PLUG_OR_SKIP("hidraw0", hidtest::kVendor64Descriptor);
    CHIDUSB hid(Sources());
    EXPECT_FALSE(Open(hid, kVendor, 0x0001));
    EXPECT_EQ(hid.InfoText(), "");
    EXPECT_FALSE(hid.IsOpen());
    EXPECT_EQ(hid.WriteReport(Counting(4, 1).data(), 4), 0u);
    EXPECT_TRUE(hid.Close());
}

struct WriteCase {
    const char* name;
    Bytes descriptor;
    std::size_t reportLength;  // what the device's output report takes, id byte included
};

void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.name;
}

class HidUsbWriteTest : public HidUsbTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(HidUsbWriteTest, OneReportOfTheDevicesLengthWithIdZero) {
    PLUG_OR_SKIP("hidraw0", GetParam().descriptor);
    CHIDUSB hid(Sources());
    ASSERT_TRUE(Open(hid));
    const std::size_t length = GetParam().reportLength;

    // Nothing to send writes nothing: the first report the device sees is the next one.
    EXPECT_EQ(hid.WriteReport(nullptr, 5), 0u);
    EXPECT_EQ(hid.WriteReport(Counting(1, 1).data(), 0), 0u);
    const Bytes data = Counting(70, 1);  // more than one report holds
    EXPECT_EQ(hid.WriteReport(data.data(), data.size()), length - 1);
    Bytes expected(length, 0);
    for (std::size_t i = 1; i < length && i <= 64; ++i)
        expected[i] = data[i - 1];
    EXPECT_EQ(Fake("hidraw0").NextWritten(), expected);

    // A short text goes out zero-filled.
    const Bytes two{0x12, 0x34};
    EXPECT_EQ(hid.WriteReport(two.data(), two.size()), length - 1);
    Bytes padded(length, 0);
    padded[1] = 0x12;
    padded[2] = 0x34;
    EXPECT_EQ(Fake("hidraw0").NextWritten(), padded);

    hid.Close();
    EXPECT_EQ(hid.WriteReport(two.data(), two.size()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, HidUsbWriteTest,
                         ::testing::Values(WriteCase{"Output64", hidtest::kVendor64Descriptor, 65},
                                           WriteCase{"Output8", VendorDescriptor(64, 8), 9},
                                           WriteCase{"NumberedOutput16", hidtest::kNumberedDescriptor, 17},
                                           WriteCase{"Output100", VendorDescriptor(64, 100), 101}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReadCase {
    const char* name;
    Bytes descriptor;
    Bytes delivered;  // one report as hidraw delivers it
    Bytes expected;   // what the owner finds in the receive buffer
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class HidUsbReadTest : public HidUsbTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(HidUsbReadTest, EveryInputReportReachesTheOwnerOnce) {
    PLUG_OR_SKIP("hidraw0", GetParam().descriptor);
    CHIDUSB hid(Sources());
    ASSERT_TRUE(Open(hid));
    ASSERT_TRUE(Fake("hidraw0").WaitForWaitingReaders(1));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Fake("hidraw0").PushInput(GetParam().delivered));
    ASSERT_TRUE(WaitUntil([&] { return m_reports.size() >= 3; }));
    uikit::testing::Pump(50);  // a fourth notice would show now
    EXPECT_EQ(m_reports, std::vector<Bytes>(3, GetParam().expected));
}

Bytes WithId(std::uint8_t id, Bytes bytes) {
    bytes.insert(bytes.begin(), id);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, HidUsbReadTest,
    ::testing::Values(ReadCase{"Unnumbered65", hidtest::kVendor64Descriptor, Counting(64, 0x80), Counting(64, 0x80)},
                      ReadCase{"NumberedShort", hidtest::kNumberedDescriptor, WithId(2, Counting(32, 7)),
                               Counting(32, 7)},
                      ReadCase{"Longer", VendorDescriptor(100, 64), Counting(100, 0), Counting(64, 0)},
                      ReadCase{"ShorterThanDescribed", hidtest::kVendor64Descriptor, Bytes{1, 2, 3}, Bytes{1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// The kernel keeps 64 reports per reader and drops the next ones: the reader must go back to the
// device while the owner is busy, and the owner still gets every report once, in order.
TEST_F(HidUsbTest, ReaderKeepsReadingWhileTheOwnerIsBusy) {
    PLUG_OR_SKIP("hidraw0", hidtest::kVendor64Descriptor);
    CHIDUSB hid(Sources());
    ASSERT_TRUE(Open(hid));
    ASSERT_TRUE(Fake("hidraw0").WaitForWaitingReaders(1));
    constexpr int kReports = 150;  // more than the device queue holds
    for (int i = 0; i < kReports; ++i) {
        ASSERT_TRUE(Fake("hidraw0").PushInput(Counting(64, static_cast<std::uint8_t>(i))));
        // This thread runs no events meanwhile, yet the reader takes every report off the device.
        ASSERT_TRUE(WaitWithoutEvents([&] { return hid.QueuedReports() == static_cast<std::size_t>(i) + 1; }))
            << "report " << i;
    }
    EXPECT_TRUE(m_reports.empty());
    ASSERT_TRUE(WaitUntil([&] { return m_reports.size() >= kReports; }));
    uikit::testing::Pump(50);
    ASSERT_EQ(m_reports.size(), static_cast<std::size_t>(kReports));
    for (int i = 0; i < kReports; ++i)
        EXPECT_EQ(m_reports[static_cast<std::size_t>(i)], Counting(64, static_cast<std::uint8_t>(i))) << i;
}

// A handler that closes the device stops the handling of the reports queued behind it.
TEST_F(HidUsbTest, HandlerThatClosesTakesNoFurtherReports) {
    PLUG_OR_SKIP("hidraw0", hidtest::kVendor64Descriptor);
    CHIDUSB hid(Sources());
    int calls = 0;
    ASSERT_TRUE(hid.Open(
        m_handOver.get(),
        [&] {
            ++calls;
            hid.Close();
        },
        [](const HidNodeWatch::Event&) {}, kVendor, kProduct));
    ASSERT_TRUE(Fake("hidraw0").WaitForWaitingReaders(1));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(Fake("hidraw0").PushInput(Counting(64, static_cast<std::uint8_t>(i))));
        ASSERT_TRUE(WaitWithoutEvents([&] { return hid.QueuedReports() == static_cast<std::size_t>(i) + 1; }));
    }
    ASSERT_TRUE(WaitUntil([&] { return calls > 0; }));
    uikit::testing::Pump(50);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(hid.IsOpen());
}

TEST_F(HidUsbTest, CloseDoesNotWaitForAnOwnerThatIsClosing) {
    PLUG_OR_SKIP("hidraw0", hidtest::kVendor64Descriptor);
    CHIDUSB hid(Sources());
    ASSERT_TRUE(Open(hid));
    ASSERT_TRUE(Fake("hidraw0").WaitForWaitingReaders(1));
    ASSERT_TRUE(Fake("hidraw0").PushInput(Counting(64, 0)));
    // The reader took the report; it waits for this thread, which does not run its events.
    ASSERT_TRUE(WaitWithoutEvents([&] { return hid.QueuedReports() == 1; }));
    EXPECT_TRUE(hid.Close());
    uikit::testing::Pump(20);
    EXPECT_TRUE(m_reports.empty());
    EXPECT_FALSE(hid.IsOpen());
    EXPECT_TRUE(hid.Close());  // closed again: nothing to do
}

TEST_F(HidUsbTest, DeviceGoneWhileOpenEndsTheReaderAndIsAnnounced) {
    PLUG_OR_SKIP("hidraw0", hidtest::kVendor64Descriptor);
    CHIDUSB hid(Sources());
    ASSERT_TRUE(Open(hid));
    const std::string path = hid.DevicePath();
    ASSERT_TRUE(Fake("hidraw0").WaitForWaitingReaders(1));

    Unplug("hidraw0");
    ASSERT_TRUE(WaitUntil([&] { return !m_changes.empty(); }));
    EXPECT_EQ(m_changes.front(), (HidNodeWatch::Event{HidNodeWatch::Kind::Removed, "hidraw0", path}));
    // A report for a device that went away is taken, but its write fails: nothing of it went out.
    std::optional<std::pair<std::size_t, int>> ended;
    hid.WriteReport(Counting(2, 1).data(), 2,
                    [&](const std::uint8_t*, std::size_t written, int error) { ended.emplace(written, error); });
    ASSERT_TRUE(WaitUntil([&] { return ended.has_value(); }));
    EXPECT_EQ(ended->first, 0u);
    EXPECT_EQ(ended->second, ENODEV);
    EXPECT_TRUE(hid.Close());
    EXPECT_TRUE(m_reports.empty());

    // Plugged in again, it is announced under the same path and opens again.
    m_changes.clear();
    ASSERT_TRUE(Plug("hidraw0", hidtest::kVendor64Descriptor));
    const auto arrived = [&] {
        return std::any_of(m_changes.begin(), m_changes.end(),
                           [](const HidNodeWatch::Event& e) { return e.kind == HidNodeWatch::Kind::Arrived; });
    };
    ASSERT_TRUE(WaitUntil(arrived));
    // The unplug can be announced a second time (node and class entry) after the list was cleared.
    while (m_changes.front().kind == HidNodeWatch::Kind::Removed)
        m_changes.erase(m_changes.begin());
    EXPECT_EQ(m_changes.front(), (HidNodeWatch::Event{HidNodeWatch::Kind::Arrived, "hidraw0", path}));
    ASSERT_TRUE(Open(hid));
    ASSERT_TRUE(Fake("hidraw0").WaitForWaitingReaders(1));
    ASSERT_TRUE(Fake("hidraw0").PushInput(Bytes{9}));
    ASSERT_TRUE(WaitUntil([&] { return m_reports.size() == 1; }));
    EXPECT_EQ(m_reports[0], Bytes{9});
}

TEST(HidUsbList, SeventyDevicesFillSixtyFourRecords) {
    hidtest::TempDir tmp;
    std::filesystem::create_directories(tmp.Path() / "dev");
    for (int i = 0; i < 71; ++i) {
        const std::string name = "hidraw" + std::to_string(i);
        platform::AddFakeHidraw(tmp / "sys", {.name = name,
                                              .vendorId = 0x4159,
                                              .productId = static_cast<std::uint16_t>(i),
                                              .reportDescriptor = hidtest::kVendor64Descriptor,
                                              .bcdDevice = "0200",
                                              .product = i == 0 ? "锁配置板" : "Board " + std::to_string(i)});
        std::ofstream(tmp.Path() / "dev" / name).put('\0');
    }
    // One interface whose attributes cannot be read is not counted.
    std::filesystem::remove(tmp.Path() / "sys/class/hidraw/hidraw1/device/uevent");

    CHIDUSB hid({tmp / "sys", tmp / "dev"});
    std::array<HidDeviceRecord, CHIDUSB::kMaxRecords> records;
    ASSERT_EQ(hid.ListDevices(records), 64u);
    EXPECT_EQ(records[0].productId, 0u);
    EXPECT_EQ(records[0].vendorId, 0x4159u);
    EXPECT_EQ(records[0].versionNumber, 0x200u);
    EXPECT_EQ(std::u16string(records[0].productString), u"锁配置板");
    EXPECT_EQ(records[1].productId, 2u);
    EXPECT_EQ(std::u16string(records[63].productString), u"Board 64");
}
