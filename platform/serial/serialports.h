#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

/// A serial port offered to the user: the name shown (a device name such as ttyUSB0) and the path
/// opened.
struct SerialPortEntry {
    std::string name;
    std::string path;
    bool operator==(const SerialPortEntry&) const = default;
};

/// $SERIAL_SYSFS_ROOT, else "/sys"; $SERIAL_DEV_ROOT, else "/dev": a tree of one's own for trying
/// adapters that are not there.
std::string DefaultSerialSysfsRoot();
std::string DefaultSerialDevRoot();

/// Where ListSerialPorts looks; the defaults are the running system.
struct SerialPortSources {
    std::string sysfsRoot = DefaultSerialSysfsRoot();
    std::string devRoot = DefaultSerialDevRoot();
    std::string procRoot = "/proc";
    std::vector<std::string> lockDirs{"/var/lock", "/run/lock"};
    /// Colon-separated paths listed after the system's ports; unset: $SERIAL_EXTRA_PORTS.
    std::optional<std::string> extraPorts;
};

/// The serial ports free for use: tty devices of sysfs that have a device behind them, less the
/// kernel console and placeholders of type 0, in natural name order, then the extra ports that
/// exist. A port another program (or this one) holds is left out. No port is opened.
std::vector<SerialPortEntry> ListSerialPorts(const SerialPortSources& sources = {});

}  // namespace platform
