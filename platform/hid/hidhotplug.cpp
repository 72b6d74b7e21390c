/*
 * Receives udev announcements for the hidraw subsystem over a netlink socket and turns them into
 * add and remove events. Start sets up context, filter and socket in that order and undoes
 * everything on failure; Receive then drains the socket one event per call.
 */
#include "hidhotplug.h"

#include <cerrno>
#include <cstring>

#include <libudev.h>

namespace platform {

bool HidHotplugMonitor::Start(int& error) {
    Stop();
    m_udev = ::udev_new();
    if (!m_udev) {
        error = errno ? errno : ENOMEM;
        return false;
    }
    m_monitor = ::udev_monitor_new_from_netlink(m_udev, "udev");
    // A missing monitor is marked with -ENOMEM, which the error choice below takes as a cue to
    // prefer errno. The filter is set before receiving starts, so other subsystems' announcements
    // do not queue up first.
    int result = m_monitor ? ::udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) : -ENOMEM;
    if (result >= 0)
        result = ::udev_monitor_enable_receiving(m_monitor);
    if (!m_monitor || result < 0) {
        // libudev reports some failures as negative errno values, others only in errno.
        error = result < 0 && result != -ENOMEM ? -result : (errno ? errno : ENOMEM);
        Stop();
        return false;
    }
    return true;
}

void HidHotplugMonitor::Stop() {
    if (m_monitor)
        ::udev_monitor_unref(m_monitor);
    if (m_udev)
        ::udev_unref(m_udev);
    m_monitor = nullptr;
    m_udev = nullptr;
}

int HidHotplugMonitor::Fd() const {
    return m_monitor ? ::udev_monitor_get_fd(m_monitor) : -1;
}

std::optional<HidHotplugEvent> HidHotplugMonitor::Receive() {
    if (!m_monitor)
        return std::nullopt;
    // The socket is non-blocking; announcements of no interest (change, bind ...) are skipped.
    while (udev_device* device = ::udev_monitor_receive_device(m_monitor)) {
        // Both strings belong to the device object, so the event copies them before the unref.
        const char* action = ::udev_device_get_action(device);
        const char* name = ::udev_device_get_sysname(device);
        std::optional<HidHotplugEvent> event;
        if (action && name && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) {
            event =
                HidHotplugEvent{std::strcmp(action, "add") == 0 ? HidHotplugAction::Added : HidHotplugAction::Removed,
                                name, m_devRoot + "/" + name};
        }
        ::udev_device_unref(device);
        if (event)
            return event;
    }
    return std::nullopt;
}

}  // namespace platform
