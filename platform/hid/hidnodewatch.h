#pragma once

#include <optional>
#include <string>

#include "hidhotplug.h"
#include "socketutil.h"

namespace platform {

/// Watches a device folder (/dev, or a test's own) for hidraw nodes coming and going, through
/// inotify: it needs no udev daemon and sees what the folder shows. A node that arrives may still
/// get its owner and mode a moment later (udev's rules): that shows as a change of attributes.
class HidNodeWatch {
public:
    enum class Kind { Arrived, Removed, AttributesChanged };
    struct Event {
        Kind kind = Kind::Arrived;
        std::string name;  // hidraw3
        std::string path;  // <folder>/hidraw3, the same path ListHidDevices gives
        bool operator==(const Event&) const = default;
    };

    explicit HidNodeWatch(std::string devRoot = "/dev") : m_devRoot(std::move(devRoot)) {}
    HidNodeWatch(const HidNodeWatch&) = delete;
    HidNodeWatch& operator=(const HidNodeWatch&) = delete;

    /// Starts watching; false with an errno value when the folder cannot be watched.
    bool Start(int& error);
    void Stop() { m_fd.Reset(); }
    /// Readable while events wait; -1 when not started.
    int Fd() const { return m_fd.Get(); }
    /// The next hidraw event, without blocking; nothing when none waits.
    std::optional<Event> Receive();

private:
    std::string m_devRoot;
    UniqueFd m_fd;
    // Read but not yet handed out: one read may bring several events.
    std::string m_pending;
};

}  // namespace platform
