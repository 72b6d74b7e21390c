#pragma once

#include <functional>
#include <optional>
#include <string>

#include <sys/types.h>

#include "devicewatch.h"
#include "portidentity.h"
#include "serialdevice.h"

namespace platform {

/// Follows the device behind an open port: after a hang-up it tells whether the device is gone,
/// and then finds it again when it comes back (by its identity, under whatever name), through a
/// DeviceWatch on the device folder, its serial link folders, sysfs' tty class folder and the
/// folder of a pty link. Used by the transports' own threads; not shared between threads.
class PortReturn {
public:
    explicit PortReturn(SerialPortSources sources = {}) : m_sources(std::move(sources)) {}

    /// The port now open at path: remembers who it is and which node it was.
    void Opened(const std::string& path);
    const PortIdentity& Identity() const { return m_identity; }
    /// Whether the device behind the port went away: its node or its sysfs entry is gone, or the
    /// node is another one now.
    bool Gone() const;

    /// Starts watching for the port to come back; false with an errno value.
    bool Watch(int& error);
    void Stop() { m_watch.Stop(); }
    /// Readable when something changed in the watched folders.
    int Fd() const { return m_watch.Fd(); }
    /// Takes what the watch reported and, if anything changed (or at the first call after
    /// Watch), looks for the port: the port found, free to open. A port found but not opened (its
    /// rights not set yet) is found again at the next change, or by Look(true).
    std::optional<SerialPortEntry> Look(bool always = false);

    /// Waits until the port is back, or wake fires, without polling: looks at every change of the
    /// watched folders (and every kRetryMs while a port found was refused, or when the folders
    /// cannot be watched) and calls reopen with each port found. Returns the port reopened, or
    /// nothing when woken; the caller clears wake and calls again to wait on.
    std::optional<SerialPortEntry> AwaitReturn(const WakeEvent& wake,
                                               const std::function<bool(const SerialPortEntry&)>& reopen);
    static constexpr int kRetryMs = 500;

    const SerialPortSources& Sources() const { return m_sources; }

private:
    void WatchFolders();

    SerialPortSources m_sources;
    PortIdentity m_identity;
    bool m_known = false;
    dev_t m_fileSystem = 0;  // the node opened: its file system and inode
    ino_t m_inode = 0;
    DeviceWatch m_watch;
    bool m_fresh = false;
    bool m_watching = false;  // AwaitReturn has started the watch
    bool m_watchFailed = false;
    bool m_refused = false;   // the last port found could not be opened
};

/// What became of the device behind a port kept through an unplug.
enum class PortChange { Lost, Back };

/// The output lines as the user left them.
struct LineState {
    bool dtr = false;
    bool rts = false;
    bool brk = false;
};

/// Opens a port that came back as it was before: the same line settings, then DTR, RTS and break
/// as they were left (a port without modem lines ignores them). False with an errno value, the
/// port closed again.
bool ReopenPort(SerialDevice& device, const std::string& path, const LineSettings& settings, const LineState& lines,
                int& error);

/// What the programs say where they report their link: "串口已断开，等待重新连接：ttyUSB0" when the
/// device went away, "串口已重新连接：ttyUSB1" when it is open again (UTF-8).
std::string PortLostText(const std::string& name);
std::string PortBackText(const std::string& name);

}  // namespace platform
