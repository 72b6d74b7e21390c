/*
 * Builds a fake sysfs tree and a fake device folder in a temporary directory and checks what
 * platform::ListHidDevices makes of them. A device is listed only when it has both a sysfs entry
 * and a node, so the tests add the entry with AddFakeHidraw and create an empty file as the node.
 * The first test compares whole HidDeviceInfo records, and the last one replugs two identical
 * boards and pairs them up again with SameHidDevice.
 */
#include "hiddevices.h"

#include "fakehidsysfs.h"
#include "hidtestutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

namespace fs = std::filesystem;
using platform::FakeHidrawEntry;
using platform::HidDeviceInfo;

namespace platform {
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HidDeviceInfo. std::hex sticks to the stream: without the std::dec the report lengths would
// print in hexadecimal.
void PrintTo(const HidDeviceInfo& d, std::ostream* out) {
    *out << "{" << d.name << " " << d.path << " bus " << d.busType << " " << std::hex << d.vendorId << ":"
         << d.productId << " v" << d.version << std::dec << " '" << d.product << "' '" << d.manufacturer << "' in "
         << d.inputReportLength << " out " << d.outputReportLength << " feature " << d.featureReportLength
         << " numbered " << d.numberedInputReports << " serial '" << d.serial << "' if " << d.interfaceNumber << " port "
         << d.usbPort << " at " << d.place << "}";
}
}  // namespace platform

namespace {

// Leaves an empty file, since the temporary stream creates it and closes at once. The parent comes
// first because ofstream makes no folders.
void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream{path};
}

}  // namespace

TEST(HidDevices, ListsPresentDevicesWithIdsStringsAndReportLengths) {
    hidtest::TempDir tmp;
    const std::string sysfs = tmp / "sys", dev = tmp / "dev";

    // Added first but expected last: the list runs by number, whereas plain text order would put
    // hidraw10 before hidraw2.
    FakeHidrawEntry board{.name = "hidraw10",
                          .vendorId = 0x4159,
                          .productId = 0x434C,
                          .hidName = "Ansel Lock Config",
                          .reportDescriptor = hidtest::kVendor64Descriptor,
                          .bcdDevice = "0110",
                          .product = "Lock Config",
                          .manufacturer = "Ansel"};
    // A USB device without strings: the product falls back to the kernel's name.
    FakeHidrawEntry keyboard{.name = "hidraw2",
                             .vendorId = 0x046D,
                             .productId = 0xC31C,
                             .hidName = "Logitech USB Keyboard",
                             .reportDescriptor = hidtest::kBootKeyboardDescriptor,
                             .bcdDevice = "6400"};
    // A Bluetooth mouse below a USB Bluetooth adapter: the adapter's strings are not the mouse's.
    const std::string dongle = "pci0000:00/0000:00:14.0/usb1/1-9";
    // These attributes sit in a folder above the mouse's own parent path, so a search that walks
    // upwards would meet them. The expected mouse record still has version 0, no manufacturer, and
    // its hidName as the product.
    fs::create_directories(fs::path(sysfs) / "devices" / dongle);
    std::ofstream(fs::path(sysfs) / "devices" / dongle / "bcdDevice") << "0001\n";
    std::ofstream(fs::path(sysfs) / "devices" / dongle / "product") << "Bluetooth Radio\n";
    FakeHidrawEntry mouse{.name = "hidraw3",
                          .busType = 0x0005,
                          .vendorId = 0x046D,
                          .productId = 0xB01A,
                          .hidName = "MX Anywhere 2S",
                          .reportDescriptor = hidtest::kNumberedDescriptor,
                          .parent = dongle + "/1-9:1.0/bluetooth/hci0/hci0:256"};
    // Gets a sysfs entry but is left out of the Touch loop below, so it must not be listed.
    FakeHidrawEntry noNode{.name = "hidraw4", .vendorId = 1, .productId = 2, .hidName = "Not yet made"};
    FakeHidrawEntry badUevent{.name = "hidraw5", .vendorId = 1, .productId = 3, .hidName = "Broken"};
    for (const auto& entry : {board, keyboard, mouse, noNode, badUevent})
        platform::AddFakeHidraw(sysfs, entry);
    // Has to follow AddFakeHidraw, because it replaces the uevent of the finished entry. hidraw5
    // does have a node, which leaves the unparsable "zz" as the reason for its absence from the
    // expected list.
    std::ofstream(fs::path(sysfs) / "class/hidraw/hidraw5/device/uevent") << "DRIVER=hid-generic\nHID_ID=0003:zz:1\n";
    for (const char* node : {"hidraw10", "hidraw2", "hidraw3", "hidraw5"})
        Touch(fs::path(dev) / node);

    const std::string usb = "pci0000:00/0000:00:14.0/usb1/";
    // Neither board nor keyboard names a USB port, so 1-11 and 1-3 are the fixture's defaults.
    const std::vector<HidDeviceInfo> expected{
        {"hidraw2", dev + "/hidraw2", 3, 0x046D, 0xC31C, 0x6400, "Logitech USB Keyboard", "", 9, 2, 0, false, "", "00",
         "1-3", usb + "1-3/1-3:1.0"},
        {"hidraw3", dev + "/hidraw3", 5, 0x046D, 0xB01A, 0, "MX Anywhere 2S", "", 33, 17, 5, true, "", "", "",
         dongle + "/1-9:1.0/bluetooth/hci0/hci0:256/0005:046D:B01A.0004"},
        {"hidraw10", dev + "/hidraw10", 3, 0x4159, 0x434C, 0x0110, "Lock Config", "Ansel", 65, 65, 0, false, "", "00",
         "1-11", usb + "1-11/1-11:1.0"},
    };
    EXPECT_EQ(platform::ListHidDevices({sysfs, dev}), expected);
}

// Neither folder is created here: a missing class folder gives an empty list, not a failure.
TEST(HidDevices, NoHidrawClassMeansNoDevices) {
    hidtest::TempDir tmp;
    EXPECT_TRUE(platform::ListHidDevices({tmp / "sys", tmp / "dev"}).empty());
}

TEST(HidDevices, TwoIdenticalBoardsAreToldApartAndFoundAgainByTheirSerialOrPlace) {
    // The second round gives both boards an empty serial, which leaves the port as the only
    // difference between them.
    for (const bool serials : {true, false}) {
        SCOPED_TRACE(serials ? "with serials" : "without serials");
        hidtest::TempDir tmp;
        const std::string sysfs = tmp / "sys", dev = tmp / "dev";
        const auto board = [&](const char* name, const char* serial, const char* port) {
            return FakeHidrawEntry{.name = name,
                                   .vendorId = 0x4159,
                                   .productId = 0x434C,
                                   .hidName = "Lock Config",
                                   .reportDescriptor = hidtest::kVendor64Descriptor,
                                   .product = "Lock Config",
                                   .serial = serials ? serial : "",
                                   .usbPort = port};
        };
        const auto plug = [&](const FakeHidrawEntry& entry) {
            platform::AddFakeHidraw(sysfs, entry);
            Touch(fs::path(dev) / entry.name);
        };
        plug(board("hidraw1", "0041", "1-2.3"));
        plug(board("hidraw2", "0042", "1-2.4"));
        const auto before = platform::ListHidDevices({sysfs, dev});
        ASSERT_EQ(before.size(), 2u);
        // The first seven characters are the node name, "hidraw1" or "hidraw2". With them cut off,
        // the tooltips must still differ by serial or place.
        EXPECT_NE(platform::HidToolTip(before[0]).substr(7), platform::HidToolTip(before[1]).substr(7));
        EXPECT_EQ(platform::HidToolTip(before[0]),
                  std::string("hidraw1 — Lock Config, 4159:434c") + (serials ? ", serial 0041" : "") +
                      ", port 1-2.3\npci0000:00/0000:00:14.0/usb1/1-2.3/1-2.3:1.0");

        // Both are pulled; the first comes back as hidraw5, in the same port.
        for (const char* name : {"hidraw1", "hidraw2"}) {
            platform::RemoveFakeHidraw(sysfs, name);
            fs::remove(fs::path(dev) / name);
        }
        fs::remove_all(fs::path(sysfs) / "devices");
        // The boards return in swapped order: hidraw4 now carries serial 0042, so after[0] pairs
        // with before[1] and after[1] with before[0]. Matching by node name or list position would
        // fail the checks below.
        plug(board("hidraw4", "0042", "1-2.4"));
        plug(board("hidraw5", "0041", "1-2.3"));
        const auto after = platform::ListHidDevices({sysfs, dev});
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(after[1].name, "hidraw5");
        EXPECT_TRUE(platform::SameHidDevice(before[0], after[1]));
        EXPECT_FALSE(platform::SameHidDevice(before[0], after[0]));
        EXPECT_TRUE(platform::SameHidDevice(before[1], after[0]));
    }
}
