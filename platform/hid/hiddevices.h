#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

/// One HID device present on the system, as the hidraw layer offers it.
struct HidDeviceInfo {
    std::string name;           // hidraw3
    std::string path;           // the device node: <dev>/hidraw3
    std::uint16_t busType = 0;  // BUS_USB (3), BUS_BLUETOOTH (5), BUS_I2C (0x18) ...
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t version = 0;  // bcdDevice of a USB device; 0 on other buses
    std::string product;        // the USB product string, else the kernel's device name
    std::string manufacturer;   // the USB manufacturer string; empty on other buses
    // Report lengths in bytes with the report id byte, as Windows gives them (see ReportLengths).
    std::size_t inputReportLength = 0;
    std::size_t outputReportLength = 0;
    std::size_t featureReportLength = 0;
    // Input reports carry their id byte on hidraw; unnumbered ones arrive without it.
    bool numberedInputReports = false;
    bool operator==(const HidDeviceInfo&) const = default;
};

/// Where ListHidDevices looks; the defaults are the running system.
struct HidSources {
    std::string sysfsRoot = "/sys";
    std::string devRoot = "/dev";
};

/// The hidraw devices of sysfs whose node exists under the dev root, in number order (hidraw2
/// before hidraw10). Nothing is opened: ids come from the uevent, strings and version from the USB
/// device above the HID device, report lengths from the report descriptor.
std::vector<HidDeviceInfo> ListHidDevices(const HidSources& sources = {});

}  // namespace platform
