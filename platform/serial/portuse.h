#pragma once

#include <set>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace platform {

/// Where the other users of a serial port are looked for; the defaults are the running system.
struct PortUseSources {
    std::string devRoot = "/dev";
    std::string procRoot = "/proc";
    /// UUCP lock folders, read in order; ours goes into the first that takes it.
    std::vector<std::string> lockDirs{"/var/lock", "/run/lock"};
};

/// The character devices that processes hold open, read from /proc/*/fd without opening any. A
/// process that also holds a pty's master side made that pty (a bridge such as socat keeps both
/// ends open): its hold on the slave does not count. This process's own descriptors count only
/// with withSelf.
class OpenDevices {
public:
    OpenDevices(const std::string& procRoot, bool withSelf);
    bool Contains(dev_t device) const { return m_devices.count(device) != 0; }
    /// The device of a node on fileSystem: a pty's slave is known by its pty file system too.
    bool ContainsNode(dev_t device, dev_t fileSystem) const;

private:
    std::set<dev_t> m_devices;
    std::set<std::pair<dev_t, dev_t>> m_ptys;
};

/// The UUCP lock names of a port: of the path as given and, when it leads elsewhere (a link), of
/// the device it leads to, last. Below devRoot the path with '/' as '_' (pts/3 gives pts_3),
/// elsewhere the file name.
std::vector<std::string> PortLockNames(const std::string& path, const std::string& devRoot);

/// The pid a UUCP lock file names: ASCII decimal (ten characters and a newline as usually
/// written) or a binary int; 0 when it names none.
pid_t PidOfLockFile(std::string_view contents);

/// True when a lock file of the port names a live process other than this one.
bool LockedByOtherProcess(const std::string& path, const PortUseSources& sources);
/// The same for one lock name; links in the lock folders are not followed.
bool LockNamedByOtherProcess(const std::string& name, const PortUseSources& sources);
/// The UUCP lock name of a path as given (no link followed).
std::string PortLockName(const std::string& path, const std::string& devRoot);

/// Our UUCP lock on a port while this process has it open: "LCK..NAME" holding our pid as ten
/// ASCII characters and a newline. Removed on Release, and at normal exit if still held.
class PortLockFile {
public:
    PortLockFile() = default;
    ~PortLockFile() { Release(); }
    PortLockFile(const PortLockFile&) = delete;
    PortLockFile& operator=(const PortLockFile&) = delete;

    /// Takes the lock of the port at path. EBUSY when a live process (this one included, for a
    /// port it has open already) holds a lock on it; locks of dead processes are removed. When
    /// no lock folder takes our file the port is used without one (true, File() empty).
    bool Take(const std::string& path, const PortUseSources& sources, int& error);
    void Release();
    /// The lock file written, empty when none.
    const std::string& File() const { return m_file; }

private:
    std::string m_file;
};

}  // namespace platform
