#pragma once

#include <optional>
#include <string>

#include "serialports.h"
#include "usbplace.h"

namespace platform {

/// Who a serial port is, read from sysfs and the link folders without opening it: what tells it
/// apart from an identical adapter, and what finds it again when it comes back under another name.
struct PortIdentity {
    std::string name;  // ttyUSB0; an extra port's path
    std::string path;  // what is opened
    /// A pty link or another extra port: known by its path alone.
    bool ownPath = false;
    std::optional<UsbPlace> usb;
    std::string portNumber;  // of several ports on one USB interface; empty for the only one
    std::string topology;    // the port's physical place: its USB interface (and port), else its device
    std::string byId;        // its name in <dev>/serial/by-id
    std::string byPath;      // its name in <dev>/serial/by-path
    std::string linkTarget;  // where an extra port's link leads (/dev/pts/3)
};

/// The identity of a listed port, or of the port a path opens.
PortIdentity ReadPortIdentity(const SerialPortEntry& port, const SerialPortSources& sources = {});
PortIdentity ReadPortIdentity(const std::string& path, const SerialPortSources& sources = {});

/// The text of a port list item's tool tip: "ttyUSB0 — FT232R USB UART, 0403:6001, serial
/// A10K3XYZ, port 1-2.3", then its by-id and by-path names, one a line.
std::string PortToolTip(const PortIdentity& identity);

/// Whether found is the port that was lost: by its by-id name when both have one, else by USB
/// vendor, product, serial and interface when it has a serial, else by its physical place. An
/// extra port is the same path again.
bool SamePort(const PortIdentity& lost, const PortIdentity& found);

/// The free port, among those listed now, that is the lost one; nothing while it is away.
std::optional<SerialPortEntry> FindPort(const PortIdentity& lost, const SerialPortSources& sources = {});

}  // namespace platform
