#include "hiddevice.h"

#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool HidDevice::Open(const HidDeviceInfo& device, int& error, Access access) {
    Close();
    const int mode = access == Access::Read ? O_RDONLY : access == Access::Write ? O_WRONLY : O_RDWR;
    // A reading-only handle does not block: queued reports are read one after the other without a
    // poll before each. Other handles block; their reads only follow a poll that saw a report.
    const int blocking = access == Access::Read ? O_NONBLOCK : 0;
    UniqueFd fd(::open(device.path.c_str(), mode | blocking | O_CLOEXEC));
    if (!fd.Valid()) {
        error = errno;
        return false;
    }
    m_fd = std::move(fd);
    m_numberedInput = device.numberedInputReports;
    m_nonBlocking = blocking != 0;
    return true;
}

void HidDevice::Close() {
    m_fd.Reset();
}

ssize_t HidDevice::ReadReport(void* buffer, std::size_t size, const WakeEvent& wake, int& error) {
    return Read(buffer, size, wake, error, nullptr);
}

ssize_t HidDevice::ReadReport(void* buffer, std::size_t size, const WakeEvent& wake, int& error,
                              std::chrono::milliseconds limit) {
    return Read(buffer, size, wake, error, &limit);
}

ssize_t HidDevice::Read(void* buffer, std::size_t size, const WakeEvent& wake, int& error,
                        const std::chrono::milliseconds* limit) {
    if (!m_fd.Valid()) {
        error = EBADF;
        return -1;
    }
    if (size < 2) {
        error = EINVAL;
        return -1;
    }
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // hidraw leaves the id byte out of unnumbered reports; callers expect the zero byte in front.
    const std::size_t skip = m_numberedInput ? 0 : 1;
    const auto deadline = std::chrono::steady_clock::now() + (limit ? *limit : std::chrono::milliseconds(0));
    bool wait = !m_nonBlocking;
    for (;;) {
        if (wake.IsSignalled())
            return 0;
        if (wait) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            switch (limit ? WaitReadable(m_fd.Get(), wake, left) : WaitReadable(m_fd.Get(), wake)) {
            case WaitResult::Woken:
            case WaitResult::TimedOut:
                return 0;
            case WaitResult::Failed:
                error = errno;
                return -1;
            case WaitResult::Readable:
                break;
            }
        }
        wait = true;
        const ssize_t got = ::read(m_fd.Get(), bytes + skip, size - skip);
        if (got > 0) {
            if (skip)
                bytes[0] = 0;
            return got + static_cast<ssize_t>(skip);
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // hidraw never delivers an empty report: nothing at all means the device is gone.
        error = got < 0 ? errno : EIO;
        return -1;
    }
}

bool HidDevice::WriteReport(const void* data, std::size_t size, int& error) {
    if (!m_fd.Valid()) {
        error = EBADF;
        return false;
    }
    for (;;) {
        const ssize_t written = ::write(m_fd.Get(), data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            error = errno;
            return false;
        }
        // hidraw takes a report whole or not at all.
        if (static_cast<std::size_t>(written) != size) {
            error = EIO;
            return false;
        }
        return true;
    }
}

}  // namespace platform
