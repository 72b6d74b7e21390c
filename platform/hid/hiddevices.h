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
    // Who the device is, to tell identical boards apart and find one again after a replug.
    std::string serial;           // the USB serial string; empty when none
    std::string interfaceNumber;  // the USB interface the HID device belongs to ("00")
    std::string usbPort;          // the USB device's bus and ports ("1-2.3")
    std::string place;            // the USB interface below <sysfs>/devices; the HID device's own on other buses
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

/// Whether two sightings are the same device: by vendor, product, serial and interface when it has
/// a serial string, else by its physical place (the port it is plugged into).
bool SameHidDevice(const HidDeviceInfo& a, const HidDeviceInfo& b);

/// A device list item's tool tip: the node and who the device is, "hidraw3 — Lock Config,
/// 4159:434C, serial 0042, port 1-2.3", then its physical place.
std::string HidToolTip(const HidDeviceInfo& device);

}  // namespace platform
