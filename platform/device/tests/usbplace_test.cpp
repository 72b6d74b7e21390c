#include "usbplace.h"

#include <gtest/gtest.h>

#include "tempfolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using platform::UsbPlace;

using platform::testing::TempFolder;

namespace {

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

}  // namespace

TEST(UsbPlace, ReadsTheUsbDeviceAndInterfaceAboveADevice) {
    TempFolder tmp("usbplace");
    const fs::path sys = tmp.Path() / "sys";
    const fs::path usb = sys / "devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.3";
    Write(usb / "idVendor", "0403\n");
    Write(usb / "idProduct", "6010\n");
    Write(usb / "product", "Dual RS232-HS\n");
    Write(usb / "serial", "FT4ABC\n");
    Write(usb / "bNumInterfaces", " 2\n");
    Write(usb / "1-2.3:1.1/bInterfaceNumber", "01\n");
    Write(usb / "1-2.3:1.1/ttyUSB1/port_number", "0\n");
    Write(sys / "devices/platform/serial8250/driver_override", "(null)\n");
    fs::create_directories(sys / "class/tty");
    fs::create_directory_symlink("../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.3/1-2.3:1.1/ttyUSB1",
                                 sys / "class/tty/device-link");

    const auto place = platform::FindUsbPlace((sys / "class/tty/device-link").string(), sys.string());
    ASSERT_TRUE(place);
    EXPECT_EQ(place->vendorId, "0403");
    EXPECT_EQ(place->productId, "6010");
    EXPECT_EQ(place->serial, "FT4ABC");
    EXPECT_EQ(place->interfaceNumber, "01");
    EXPECT_EQ(place->interfaceCount, 2);
    EXPECT_EQ(place->port, "1-2.3");
    EXPECT_EQ(place->interfacePath, "pci0000:00/0000:00:14.0/usb1/1-2/1-2.3/1-2.3:1.1");
    EXPECT_EQ(platform::UsbPlaceText(*place), "Dual RS232-HS, 0403:6010, serial FT4ABC, port 1-2.3, interface 1");

    // Not on the USB, or outside the tree: nothing.
    EXPECT_FALSE(platform::FindUsbPlace((sys / "devices/platform/serial8250").string(), sys.string()));
    EXPECT_FALSE(platform::FindUsbPlace(tmp.Path().string(), sys.string()));
    EXPECT_EQ(platform::DevicePlace((sys / "devices/platform/serial8250").string(), sys.string()),
              "platform/serial8250");
    EXPECT_EQ(platform::DevicePlace(tmp.Path().string(), sys.string()), "");
}

TEST(UsbPlace, SameDeviceBySerialWhenThereIsOneElseByItsPlace) {
    const UsbPlace a{"0403", "6001", "FTDI", "FT232R", "A1", "0600", "00", 1, "1-2", "usb1/1-2/1-2:1.0"};
    struct Case {
        const char* what;
        UsbPlace other;
        bool same;
    } cases[] = {
        {"same serial, another port", {"0403", "6001", "", "", "A1", "", "00", 1, "1-4", "usb1/1-4/1-4:1.0"}, true},
        {"another serial, same port", {"0403", "6001", "", "", "A2", "", "00", 1, "1-2", "usb1/1-2/1-2:1.0"}, false},
        {"another interface", {"0403", "6001", "", "", "A1", "", "01", 1, "1-2", "usb1/1-2/1-2:1.1"}, false},
        {"another product", {"0403", "6015", "", "", "A1", "", "00", 1, "1-2", "usb1/1-2/1-2:1.0"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SameUsbDevice(a, c.other), c.same) << c.what;

    UsbPlace noSerial = a;
    noSerial.serial.clear();
    UsbPlace moved = noSerial;
    moved.interfacePath = "usb1/1-4/1-4:1.0";
    EXPECT_TRUE(platform::SameUsbDevice(noSerial, noSerial));
    EXPECT_FALSE(platform::SameUsbDevice(noSerial, moved));
}
