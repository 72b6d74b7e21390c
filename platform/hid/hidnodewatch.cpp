#include "hidnodewatch.h"

namespace platform {

bool HidNodeWatch::Start(int& error) {
    Stop();
    if (!m_watch.Add(m_devRoot, error))
        return false;
    // Optional: most systems' sysfs never reports anything here.
    int ignored = 0;
    if (!m_sysfsRoot.empty())
        m_watch.Add(m_sysfsRoot + "/class/hidraw", ignored);
    return true;
}

std::optional<HidNodeWatch::Event> HidNodeWatch::Receive() {
    while (const auto event = m_watch.Receive()) {
        const bool classEntry = event->folder != m_devRoot;
        if (event->name.rfind("hidraw", 0) != 0 || (event->isFolder && !classEntry))
            continue;
        // A class entry stands for its node; its attributes are not the node's.
        if (classEntry && event->kind == DeviceWatch::Kind::AttributesChanged)
            continue;
        std::optional<Kind> kind;
        if (event->kind == DeviceWatch::Kind::Arrived)
            kind = Kind::Arrived;
        else if (event->kind == DeviceWatch::Kind::Removed)
            kind = Kind::Removed;
        else if (event->kind == DeviceWatch::Kind::AttributesChanged)
            kind = Kind::AttributesChanged;
        if (kind)
            return Event{*kind, event->name, m_devRoot + "/" + event->name};
    }
    return std::nullopt;
}

}  // namespace platform
