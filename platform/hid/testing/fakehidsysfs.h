#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

/// A hidraw device as sysfs shows it, for the fake trees of tests and simulators.
struct FakeHidrawEntry {
    std::string name = "hidraw0";
    std::uint16_t busType = 0x0003;  // USB; other buses get no USB device above them
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::string hidName{};  // HID_NAME of the uevent
    std::vector<std::uint8_t> reportDescriptor{};
    // USB device attributes; an empty one is left out.
    std::string bcdDevice{};
    std::string product{};
    std::string manufacturer{};
    // Path below <sysfs>/devices that the HID device of a non-USB bus hangs from.
    std::string parent = "virtual/misc/uhid";
    std::string serial{};   // the USB serial string; none when empty
    std::string usbPort{};  // bus and ports of the USB device; empty: 1-<number + 1>
};

/// Lays out entry below sysfsRoot as the kernel does: class/hidraw/<name> linking to the hidraw
/// device, whose `device` link leads to the HID device with its uevent and report_descriptor; a
/// USB device sits two levels above that (interface, device).
void AddFakeHidraw(const std::string& sysfsRoot, const FakeHidrawEntry& entry);
/// Takes the class entry away, as when the device is unplugged.
void RemoveFakeHidraw(const std::string& sysfsRoot, const std::string& name);

}  // namespace platform
