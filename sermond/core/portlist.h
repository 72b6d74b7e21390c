#pragma once

#include <functional>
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

/// A port of the list as the service knows it: the node it lies at (a path with no link on the
/// way) and the device that node must be. Every later check and the mount act on what is opened
/// there, never on the name again.
struct ListedPort {
    std::string name;  // as clients give it
    std::string node;
    dev_t device = 0;
};

/// The port list with its extra ports resolved once, when the table is made: a link that its
/// owner changes later is not followed (the port stays the device it led to then). Ports of
/// sysfs are found per request, by their plain tty name, at the device root's node.
class PortTable {
public:
    /// notes receives a line for each extra port that is left out, and why.
    explicit PortTable(PortList list, std::vector<std::string>* notes = nullptr);
    /// A table whose extra ports are given resolved already.
    PortTable(PortList list, std::vector<ListedPort> extras) : m_list(std::move(list)), m_extras(std::move(extras)) {}

    /// The port of a name a client sent, or nullopt when the name is not one of the list. An
    /// extra port matches only by its exact text; any other name must be a plain tty name
    /// (letters, digits, '_' and '-'), so no client text ever becomes a path of its own.
    std::optional<ListedPort> Find(const std::string& name) const;

    /// True for a device no client may have watched: anything but a serial line (a tty device of
    /// sysfs, or a pty's slave), the terminals of the system (see IsSystemTerminal) and the kernel
    /// console's devices. A pty over /dev/null or the like would take it from every program.
    bool Forbidden(dev_t device) const;

    /// Whether may(owner, group, mode) holds for the node of some listed port, as it is now (the
    /// connection reserve is for those who may use a port).
    bool AnyPortNode(const std::function<bool(uid_t, gid_t, mode_t)>& may) const;

    const PortList& List() const { return m_list; }
    const std::vector<ListedPort>& Extras() const { return m_extras; }

private:
    PortList m_list;
    std::vector<ListedPort> m_extras;
};

/// True for the pty multiplexer, the controlling terminal, the console and the virtual consoles:
/// never a port to watch, whatever link leads to them (a pty over one of them would take over
/// terminals system-wide).
bool IsSystemTerminal(dev_t device);

/// True for the slave side of a pty (devpts), which sysfs never lists as a tty device.
bool IsPtySlave(dev_t device);

/// The device numbers of a sysfs "dev" file ("MAJOR:MINOR"), or nullopt.
std::optional<dev_t> ReadDeviceNumbers(const std::string& file);

}  // namespace sermond
