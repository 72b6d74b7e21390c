#pragma once

#include <string>

namespace platform {

/// A USB serial adapter as sysfs and udev's link folders show it, for the fake trees of tests.
struct FakeUsbSerial {
    std::string name = "ttyUSB0";
    std::string vendorId = "0403";
    std::string productId = "6001";
    std::string manufacturer = "FTDI";
    std::string product = "FT232R USB UART";
    std::string serial{};  // none when empty
    std::string port = "1-2";  // bus and ports of the USB device
    std::string interfaceNumber = "00";
    std::string byId{};    // its link in <dev>/serial/by-id; none when empty
    std::string byPath{};  // its link in <dev>/serial/by-path; none when empty
    /// A usb-serial driver's port device (ftdi_sio, pl2303, ch341) with this number between the
    /// interface and the tty; without it the tty hangs from the interface itself (cdc_acm).
    bool portDevice = true;
    int portNumber = 0;
};

/// Lays out the adapter as the kernel does: the USB device below <sysfs>/devices with its
/// interface, the port's device below that, class/tty/<name> leading to its tty; and udev's
/// by-id and by-path links in <dev>/serial. The node <dev>/<name> is the test's to make.
void AddFakeUsbSerial(const std::string& sysfsRoot, const std::string& devRoot, const FakeUsbSerial& adapter);
/// Takes the adapter away (its class entry, its device folders and its links), as an unplug does.
void RemoveFakeUsbSerial(const std::string& sysfsRoot, const std::string& devRoot, const FakeUsbSerial& adapter);

}  // namespace platform
