#include "hidnodewatch.h"

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr std::uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB | IN_ONLYDIR;
}

bool HidNodeWatch::Start(int& error) {
    Stop();
    m_pending.clear();
    UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd.Valid() || ::inotify_add_watch(fd.Get(), m_devRoot.c_str(), kWatched) < 0) {
        error = errno;
        return false;
    }
    // Optional: most systems' sysfs never reports anything here.
    m_classWatch = m_sysfsRoot.empty()
                       ? -1
                       : ::inotify_add_watch(fd.Get(), (m_sysfsRoot + "/class/hidraw").c_str(),
                                             IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR);
    m_fd = std::move(fd);
    return true;
}

std::optional<HidNodeWatch::Event> HidNodeWatch::Receive() {
    if (!m_fd.Valid())
        return std::nullopt;
    for (;;) {
        while (m_pending.size() >= sizeof(inotify_event)) {
            inotify_event header;
            std::memcpy(&header, m_pending.data(), sizeof header);
            const std::size_t whole = sizeof header + header.len;
            if (m_pending.size() < whole)
                break;  // the kernel hands out whole events; kept for safety
            // The name is zero-padded to its field length.
            const std::string name(m_pending.c_str() + sizeof header);
            m_pending.erase(0, whole);
            const bool classEntry = m_classWatch >= 0 && header.wd == m_classWatch;
            if (name.rfind("hidraw", 0) != 0 || ((header.mask & IN_ISDIR) && !classEntry))
                continue;
            std::optional<Kind> kind;
            if (header.mask & (IN_CREATE | IN_MOVED_TO))
                kind = Kind::Arrived;
            else if (header.mask & (IN_DELETE | IN_MOVED_FROM))
                kind = Kind::Removed;
            else if (header.mask & IN_ATTRIB)
                kind = Kind::AttributesChanged;
            if (kind)
                return Event{*kind, name, m_devRoot + "/" + name};
        }
        alignas(inotify_event) char buffer[4096];
        const ssize_t got = ::read(m_fd.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        m_pending.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace platform
