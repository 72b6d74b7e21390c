#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace sermond {

/// The ports the service may watch: tty devices of sysfs with a device behind them (less
/// placeholders of type 0 and the kernel console), and the extra ports named when it started.
struct PortList {
    std::string sysfsRoot = "/sys";
    std::string devRoot = "/dev";
    std::vector<std::string> extraPorts;
};

/// The device path of a port name a client sent, or nullopt when the name is not one of the list.
/// An extra port matches only by its exact text; any other name must be a plain tty name
/// (letters, digits, '_' and '-'), so no client text ever becomes a path of its own.
std::optional<std::string> ResolvePortName(const std::string& name, const PortList& ports);

/// True for the pty multiplexer, the controlling terminal, the console and the virtual consoles:
/// never a port to watch, whatever link leads to them (a pty over one of them would take over
/// terminals system-wide).
bool IsSystemTerminal(dev_t device);

}  // namespace sermond
