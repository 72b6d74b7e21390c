#include "portreturn.h"

#include <filesystem>
#include <utility>

#include <sys/stat.h>

#include "fsutil.h"

namespace platform {

void PortReturn::Opened(const std::string& path) {
    m_watch.Stop();
    m_watching = m_watchFailed = m_refused = false;
    m_identity = ReadPortIdentity(path, m_sources);
    struct stat st {};
    m_known = ::stat(path.c_str(), &st) == 0;
    m_fileSystem = st.st_dev;
    m_inode = st.st_ino;
}

bool PortReturn::Gone() const {
    struct stat st {};
    if (::stat(m_identity.path.c_str(), &st) != 0)
        return true;  // a link that leads nowhere now counts as gone too
    if (m_known && (st.st_dev != m_fileSystem || st.st_ino != m_inode))
        return true;
    return !m_identity.ownPath && !fsutil::Exists(m_sources.sysfsRoot + "/class/tty/" + m_identity.name);
}

bool PortReturn::Watch(int& error) {
    m_watch.Stop();
    m_fresh = true;
    // The device folder is the one that must be there; the others come and go with the devices.
    const std::string first =
        m_identity.ownPath ? std::filesystem::path(m_identity.path).parent_path().string() : m_sources.devRoot;
    if (!m_watch.Add(first.empty() ? "." : first, error))
        return false;
    WatchFolders();
    return true;
}

void PortReturn::WatchFolders() {
    int ignored = 0;
    if (m_identity.ownPath)
        return;
    for (const std::string& folder :
         {m_sources.devRoot, m_sources.devRoot + "/serial", m_sources.devRoot + "/serial/by-id",
          m_sources.devRoot + "/serial/by-path", m_sources.sysfsRoot + "/class/tty"}) {
        if (!m_watch.Watches(folder))
            m_watch.Add(folder, ignored);
    }
}

std::optional<SerialPortEntry> PortReturn::Look(bool always) {
    bool changed = std::exchange(m_fresh, false) || always;
    while (m_watch.Receive())
        changed = true;
    if (!changed)
        return std::nullopt;
    WatchFolders();  // link folders made since, or made again
    return FindPort(m_identity, m_sources);
}

bool ReopenPort(SerialDevice& device, const std::string& path, const LineSettings& settings, const LineState& lines,
                int& error) {
    if (!device.Open(path, error))
        return false;
    if (!device.Configure(settings, error) || !device.Purge(error)) {
        device.Close();
        return false;
    }
    int ignored = 0;
    device.SetDtr(lines.dtr, ignored);
    device.SetRts(lines.rts, ignored);
    if (lines.brk)
        device.SetBreak(true, ignored);
    return true;
}

std::optional<SerialPortEntry> PortReturn::AwaitReturn(const WakeEvent& wake,
                                                       const std::function<bool(const SerialPortEntry&)>& reopen) {
    if (!m_watching) {
        m_watching = true;
        int error = 0;
        m_watchFailed = !Watch(error);
    }
    bool again = m_refused;  // look even though nothing changed
    for (;;) {
        m_refused = false;
        if (const auto found = Look(again)) {
            if (reopen(*found)) {
                Opened(found->path);
                return found;
            }
            m_refused = true;
        }
        // A refused port (its rights not set yet, a prober holding it) is tried again on a timer.
        const WaitResult result = m_refused || m_watchFailed
                                      ? WaitReadable(Fd(), wake, std::chrono::milliseconds(kRetryMs))
                                      : WaitReadable(Fd(), wake);
        if (result == WaitResult::Woken)
            return std::nullopt;
        again = result != WaitResult::Readable;
    }
}

std::string PortLostText(const std::string& name) {
    return "串口已断开，等待重新连接：" + name;
}

std::string PortBackText(const std::string& name) {
    return "串口已重新连接：" + name;
}

}  // namespace platform
