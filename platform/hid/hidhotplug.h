#pragma once

#include <optional>
#include <string>

struct udev;
struct udev_monitor;

namespace platform {

enum class HidHotplugAction { Added, Removed };

/// A hidraw device that arrived or went away.
struct HidHotplugEvent {
    HidHotplugAction action = HidHotplugAction::Added;
    std::string name;  // hidraw3
    std::string path;  // <dev>/hidraw3, the same path ListHidDevices gives
    bool operator==(const HidHotplugEvent&) const = default;
};

/// Watches udev for hidraw devices coming and going. Poll Fd() for readability (or hand it to
/// WaitReadable), then call Receive until it gives nothing.
class HidHotplugMonitor {
public:
    explicit HidHotplugMonitor(std::string devRoot = "/dev") : m_devRoot(std::move(devRoot)) {}
    ~HidHotplugMonitor() { Stop(); }
    HidHotplugMonitor(const HidHotplugMonitor&) = delete;
    HidHotplugMonitor& operator=(const HidHotplugMonitor&) = delete;

    /// Starts listening to udev's announcements (sent once the device node is ready); false with
    /// an errno value when the netlink socket cannot be had.
    bool Start(int& error);
    void Stop();
    /// Readable while announcements wait; -1 when not started.
    int Fd() const;
    /// The next add or remove announcement, without blocking; nothing when none waits.
    std::optional<HidHotplugEvent> Receive();

private:
    std::string m_devRoot;
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
};

}  // namespace platform
