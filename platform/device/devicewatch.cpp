#include "devicewatch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr std::uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB | IN_ONLYDIR;
}

bool DeviceWatch::Add(const std::string& folder, int& error) {
    if (Watches(folder))
        return true;
    if (!m_fd.Valid()) {
        m_fd.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!m_fd.Valid()) {
            error = errno;
            return false;
        }
    }
    const int wd = ::inotify_add_watch(m_fd.Get(), folder.c_str(), kWatched);
    if (wd < 0) {
        error = errno;
        if (m_folders.empty())
            m_fd.Reset();  // nothing to watch: not started
        return false;
    }
    m_folders[wd] = folder;
    return true;
}

bool DeviceWatch::Watches(const std::string& folder) const {
    return std::any_of(m_folders.begin(), m_folders.end(), [&](const auto& entry) { return entry.second == folder; });
}

void DeviceWatch::Stop() {
    m_fd.Reset();
    m_folders.clear();
    m_pending.clear();
}

std::optional<DeviceWatch::Event> DeviceWatch::Receive() {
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
            const std::string name = header.len ? std::string(m_pending.c_str() + sizeof header) : std::string();
            m_pending.erase(0, whole);
            if (header.mask & IN_Q_OVERFLOW)
                return Event{Kind::Overflowed, {}, {}, false};
            const auto folder = m_folders.find(header.wd);
            if (folder == m_folders.end())
                continue;
            if (header.mask & IN_IGNORED) {
                m_folders.erase(folder);  // the folder itself went away
                continue;
            }
            std::optional<Kind> kind;
            if (header.mask & (IN_CREATE | IN_MOVED_TO))
                kind = Kind::Arrived;
            else if (header.mask & (IN_DELETE | IN_MOVED_FROM))
                kind = Kind::Removed;
            else if (header.mask & IN_ATTRIB)
                kind = Kind::AttributesChanged;
            if (kind && !name.empty())
                return Event{*kind, folder->second, name, (header.mask & IN_ISDIR) != 0};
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
