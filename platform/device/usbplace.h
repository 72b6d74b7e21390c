#pragma once

#include <optional>
#include <string>

namespace platform {

/// What a device's USB device says of itself and where it sits on the bus, from sysfs alone
/// (nothing is opened).
struct UsbPlace {
    std::string vendorId;  // as sysfs gives it: "0403"
    std::string productId;
    std::string manufacturer;
    std::string product;
    std::string serial;
    std::string version;          // bcdDevice: "0600"
    std::string interfaceNumber;  // bInterfaceNumber: "00"; empty when the device hangs from no interface
    int interfaceCount = 0;       // bNumInterfaces of the active configuration
    std::string port;             // the USB device's folder name: bus and ports, "1-2.3"
    std::string interfacePath;    // the interface (else the USB device) below <sysfs>/devices
    bool operator==(const UsbPlace&) const = default;
};

/// The USB device above device (a sysfs folder, or a link to one), no further up than the sysfs
/// root; nothing for a device on another bus.
std::optional<UsbPlace> FindUsbPlace(const std::string& device, const std::string& sysfsRoot);

/// Where device sits below <sysfs>/devices ("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0");
/// empty when it leads outside the root.
std::string DevicePlace(const std::string& device, const std::string& sysfsRoot);

/// Whether two sightings are the same USB device and interface: by vendor, product, serial and
/// interface when it has a serial string, else by its place on the bus (two identical adapters
/// without serials are told apart only by the ports they are plugged into).
bool SameUsbDevice(const UsbPlace& a, const UsbPlace& b);

/// The short description tool tips give: "FT232R USB UART, 0403:6001, serial A10K3XYZ, port 1-2.3"
/// (the interface too when the device has several). Parts it lacks are left out.
std::string UsbPlaceText(const UsbPlace& place);

}  // namespace platform
