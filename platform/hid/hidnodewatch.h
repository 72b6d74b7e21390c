#pragma once

#include <optional>
#include <string>

#include "devicewatch.h"
#include "hidhotplug.h"

namespace platform {

/// Watches a device folder (/dev, or a test's own) for hidraw nodes coming and going, through the
/// DeviceWatch: it needs no udev daemon and sees what the folder shows. A node that arrives may still
/// get its owner and mode a moment later (udev's rules): that shows as a change of attributes.
///
/// Given a sysfs root, it also watches that root's class/hidraw folder when there is one: the
/// kernel's sysfs raises no inotify events, but a simulated board's folder does, and it is the
/// only sign of a board whose node lives in a FUSE mount, whose own changes raise none. Its
/// entries coming and going are reported as the node of the same name in the device folder.
class HidNodeWatch {
public:
    enum class Kind { Arrived, Removed, AttributesChanged };
    struct Event {
        Kind kind = Kind::Arrived;
        std::string name;  // hidraw3
        std::string path;  // <folder>/hidraw3, the same path ListHidDevices gives
        bool operator==(const Event&) const = default;
    };

    explicit HidNodeWatch(std::string devRoot = "/dev", std::string sysfsRoot = {})
        : m_devRoot(std::move(devRoot)), m_sysfsRoot(std::move(sysfsRoot)) {}
    HidNodeWatch(const HidNodeWatch&) = delete;
    HidNodeWatch& operator=(const HidNodeWatch&) = delete;

    /// Starts watching; false with an errno value when the folder cannot be watched.
    bool Start(int& error);
    void Stop() { m_watch.Stop(); }
    /// Readable while events wait; -1 when not started.
    int Fd() const { return m_watch.Fd(); }
    /// The next hidraw event, without blocking; nothing when none waits.
    std::optional<Event> Receive();

private:
    std::string m_devRoot;
    std::string m_sysfsRoot;
    DeviceWatch m_watch;
};

}  // namespace platform
