#include "portidentity.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "fsutil.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// The name in a link folder (by-id, by-path) whose link leads to the port's node. udev's links
// are relative ("../../ttyUSB0"); a node that is itself a link is matched by where it leads.
std::string LinkTo(const std::string& folder, const std::string& name, const std::string& node) {
    std::error_code ec;
    const fs::path target = fs::canonical(node, ec);
    std::string found;
    for (const auto& entry : fsutil::DirectoryNames(folder)) {
        const fs::path link = fs::path(folder) / entry;
        std::error_code linkError;
        const fs::path to = fs::read_symlink(link, linkError);
        if (linkError)
            continue;
        std::error_code resolveError;
        const bool leads = to.filename() == name || (!ec && fs::canonical(link, resolveError) == target && !resolveError);
        // Newer udev makes two by-path links for one port: the same one is named every time.
        if (leads && (found.empty() || entry < found))
            found = entry;
    }
    return found;
}

}  // namespace

PortIdentity ReadPortIdentity(const SerialPortEntry& port, const SerialPortSources& sources) {
    PortIdentity identity;
    identity.name = port.name;
    identity.path = port.path;
    const std::string device = sources.sysfsRoot + "/class/tty/" + port.name + "/device";
    identity.ownPath = port.path != sources.devRoot + "/" + port.name || !fsutil::Exists(device);
    if (identity.ownPath) {
        std::error_code ec;
        if (fs::is_symlink(port.path, ec))
            identity.linkTarget = fs::canonical(port.path, ec).string();
        return identity;
    }
    identity.usb = FindUsbPlace(device, sources.sysfsRoot);
    if (identity.usb) {
        identity.topology = identity.usb->interfacePath;
        // A device with several ports on one interface numbers them.
        if (const auto number = fsutil::ReadSmallFile(device + "/port_number"); number && *number != "0\n") {
            identity.portNumber.assign(*number, 0, number->find('\n'));
            identity.topology.push_back('#');
            identity.topology += identity.portNumber;
        }
    } else {
        // Built-in ports may share one device (serial8250): their names stay put.
        identity.topology = DevicePlace(device, sources.sysfsRoot) + ":" + port.name;
    }
    identity.byId = LinkTo(sources.devRoot + "/serial/by-id", port.name, port.path);
    identity.byPath = LinkTo(sources.devRoot + "/serial/by-path", port.name, port.path);
    return identity;
}

PortIdentity ReadPortIdentity(const std::string& path, const SerialPortSources& sources) {
    const std::string name = fs::path(path).filename().string();
    const bool system = path == sources.devRoot + "/" + name;
    return ReadPortIdentity(SerialPortEntry{system ? name : path, path}, sources);
}

std::string PortToolTip(const PortIdentity& identity) {
    std::string tip = identity.name;
    if (identity.ownPath) {
        if (!identity.linkTarget.empty())
            tip += " — " + identity.linkTarget;
        return tip;
    }
    tip += " — " + (identity.usb ? UsbPlaceText(*identity.usb) : identity.topology);
    if (!identity.byId.empty())
        tip += "\nby-id: " + identity.byId;
    if (!identity.byPath.empty())
        tip += "\nby-path: " + identity.byPath;
    return tip;
}

bool SamePort(const PortIdentity& lost, const PortIdentity& found) {
    if (lost.ownPath || found.ownPath)
        return lost.ownPath && found.ownPath && lost.path == found.path;
    if (!lost.byId.empty() && !found.byId.empty())
        return lost.byId == found.byId;
    if (lost.usb && found.usb && (!lost.usb->serial.empty() || !found.usb->serial.empty()))
        return SameUsbDevice(*lost.usb, *found.usb) && lost.portNumber == found.portNumber;
    return !lost.topology.empty() && lost.topology == found.topology;
}

std::optional<SerialPortEntry> FindPort(const PortIdentity& lost, const SerialPortSources& sources) {
    SerialPortSources search = sources;
    // An extra port is looked for where it was, and only there.
    search.extraPorts = lost.ownPath ? lost.path : std::string();
    for (const auto& port : ListSerialPorts(search)) {
        if (SamePort(lost, ReadPortIdentity(port, sources)))
            return port;
    }
    return std::nullopt;
}

}  // namespace platform
