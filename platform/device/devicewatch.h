#pragma once

#include <map>
#include <optional>
#include <string>

#include "socketutil.h"

namespace platform {

/// Watches folders for entries that come, go or change their attributes, through inotify: the
/// device folder (/dev) and its link folders, sysfs class folders, the folders of pty links. It
/// needs no udev daemon and no polling. The kernel's sysfs reports nothing to inotify; a test's
/// or simulator's tree does, which is why class folders are watched at all.
class DeviceWatch {
public:
    enum class Kind {
        Arrived,
        Removed,
        AttributesChanged,  // owner or mode, as udev sets them just after a node arrives
        Overflowed,         // events were lost: look at everything again
    };
    struct Event {
        Kind kind = Kind::Arrived;
        std::string folder;  // as given to Add; empty for Overflowed
        std::string name;
        bool isFolder = false;
        bool operator==(const Event&) const = default;
    };

    DeviceWatch() = default;
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    /// Watches one more folder; false with an errno value when it cannot be watched. A folder
    /// that is watched already is left as it is.
    bool Add(const std::string& folder, int& error);
    /// Whether the folder is watched; a folder that was removed no longer is.
    bool Watches(const std::string& folder) const;
    void Stop();
    /// Readable while events wait; -1 while no folder was added.
    int Fd() const { return m_fd.Get(); }
    /// The next event, without blocking; nothing when none waits.
    std::optional<Event> Receive();

private:
    UniqueFd m_fd;
    std::map<int, std::string> m_folders;  // by watch descriptor
    std::string m_pending;                 // read but not yet handed out
};

}  // namespace platform
