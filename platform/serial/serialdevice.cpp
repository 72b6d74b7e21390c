#include "serialdevice.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

// The devices the ports of this process have open. The lookup in /proc leaves this process out
// (its descriptors include handles that are no port, such as the other end of a pty), so a
// second open here is refused by this list; flock alone would miss a second node of one device.
class ClaimedDevices {
public:
    static ClaimedDevices& Get() {
        static ClaimedDevices* const devices = new ClaimedDevices;  // outlives late closes at exit
        return *devices;
    }
    bool Claim(dev_t device) {
        std::lock_guard lock(m_mutex);
        return m_devices.insert(device).second;
    }
    void Release(dev_t device) {
        std::lock_guard lock(m_mutex);
        m_devices.erase(device);
    }

private:
    std::mutex m_mutex;
    std::set<dev_t> m_devices;
};

}  // namespace

bool LineControl::GetLines(int fd, int& bits, int& error) {
    if (::ioctl(fd, TIOCMGET, &bits) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool LineControl::ChangeLines(int fd, int bits, bool on, int& error) {
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool LineControl::SetBreak(int fd, bool on, int& error) {
    if (::ioctl(fd, on ? TIOCSBRK : TIOCCBRK) != 0) {
        error = errno;
        return false;
    }
    return true;
}

LineControl& LineControl::Kernel() {
    static LineControl kernel;
    return kernel;
}

bool SerialDevice::Open(const std::string& path, int& error) {
    Close();
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        error = errno;
        return false;
    }
    if (!::isatty(fd.Get())) {
        error = ENOTTY;
        return false;
    }
    // flock keeps out every other program that asks (and other opens in this one, root included);
    // TIOCEXCL refuses later opens of the tty to programs that do not ask.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? EBUSY : errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) {
        error = errno;
        return false;
    }
    if (!ClaimedDevices::Get().Claim(st.st_rdev)) {
        error = EBUSY;
        return false;
    }
    bool exclusive = false;
    const auto refuse = [&](int failure) {
        if (exclusive)
            ::ioctl(fd.Get(), TIOCNXCL);
        m_lock.Release();
        ClaimedDevices::Get().Release(st.st_rdev);
        error = failure;
        return false;
    };
    if (::ioctl(fd.Get(), TIOCEXCL) != 0)
        return refuse(errno);
    exclusive = true;
    int lockError = 0;
    if (!m_lock.Take(path, m_sources, lockError))
        return refuse(lockError);
    // Programs that take neither lock (a terminal, cat, a script) show only as open descriptors.
    // Looked at once our TIOCEXCL is set, so none can come in between unless it runs as root.
    if (OpenDevices(m_sources.procRoot, false).Contains(st.st_rdev))
        return refuse(EBUSY);
    m_fd = std::move(fd);
    m_device = st.st_rdev;
    return true;
}

void SerialDevice::Close() {
    if (!m_fd.Valid())
        return;
    // A pty keeps its tty (and the exclusive flag with it) while the other side is open: clear it,
    // or the next open of the same path would be refused.
    ::ioctl(m_fd.Get(), TIOCNXCL);
    m_fd.Reset();
    m_lock.Release();
    ClaimedDevices::Get().Release(m_device);
}

bool SerialDevice::Purge(int& error) {
    if (::tcflush(m_fd.Get(), TCIOFLUSH) != 0) {
        error = errno;
        return false;
    }
    return true;
}

ssize_t SerialDevice::Read(void* buffer, std::size_t size, int& error) {
    for (;;) {
        const ssize_t n = ::read(m_fd.Get(), buffer, size);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        error = errno;
        return -1;
    }
}

std::size_t SerialDevice::WriteFor(const void* data, std::size_t size, std::chrono::milliseconds limit,
                                   int& error) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    const auto* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    error = 0;
    while (written < size) {
        const ssize_t n = ::write(m_fd.Get(), bytes + written, size - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            error = errno;
            return written;
        }
        // The output buffer is full: wait for room, but not past the limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            error = ETIMEDOUT;
            return written;
        }
        pollfd p{m_fd.Get(), POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            error = errno;
            return written;
        }
    }
    return written;
}

ssize_t SerialDevice::Write(const void* data, std::size_t size, int& error) {
    for (;;) {
        const ssize_t n = ::write(m_fd.Get(), data, size);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        error = errno;
        return -1;
    }
}

PortWait SerialDevice::Wait(const WakeEvent& wake, bool watchPort, int timeoutMs, bool watchWrite) const {
    const short events = static_cast<short>((watchPort ? POLLIN : 0) | (watchWrite ? POLLOUT : 0));
    pollfd fds[2] = {{events ? m_fd.Get() : -1, events, 0}, {wake.Fd(), POLLIN, 0}};
    PortWait result;
    int ready;
    while ((ready = ::poll(fds, 2, timeoutMs)) < 0) {
        if (errno != EINTR) {
            result.error = errno;
            return result;
        }
    }
    result.timedOut = ready == 0;
    result.woken = (fds[1].revents & POLLIN) != 0;
    result.readable = (fds[0].revents & POLLIN) != 0;
    result.writable = (fds[0].revents & POLLOUT) != 0;
    result.hungUp = (fds[0].revents & (POLLHUP | POLLERR)) != 0;
    if ((fds[0].revents | fds[1].revents) & POLLNVAL)
        result.error = EBADF;
    return result;
}

bool SerialDevice::SetDtr(bool on, int& error) {
    return m_lines->ChangeLines(m_fd.Get(), TIOCM_DTR, on, error);
}

bool SerialDevice::SetRts(bool on, int& error) {
    return m_lines->ChangeLines(m_fd.Get(), TIOCM_RTS, on, error);
}

bool SerialDevice::GetModemStatus(ModemStatus& status, int& error) {
    int bits = 0;
    if (!m_lines->GetLines(m_fd.Get(), bits, error))
        return false;
    status.cts = (bits & TIOCM_CTS) != 0;
    status.dsr = (bits & TIOCM_DSR) != 0;
    status.ring = (bits & TIOCM_RNG) != 0;
    status.dcd = (bits & TIOCM_CAR) != 0;
    return true;
}

bool SerialDevice::SetBreak(bool on, int& error) {
    return m_lines->SetBreak(m_fd.Get(), on, error);
}

bool OpenPtyPair(PtyPair& pair, int& error) {
    termios raw{};
    ::cfmakeraw(&raw);
    ::cfsetspeed(&raw, B9600);
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
        error = errno;
        return false;
    }
    pair.master.Reset(master);
    pair.slave.Reset(slave);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    char path[128];
    if (const int failed = ::ttyname_r(slave, path, sizeof path); failed != 0) {
        error = failed;
        return false;
    }
    pair.slavePath = path;
    return true;
}

std::string ErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

std::string OpenFailureText(const std::string& path, int error) {
    std::string text = "cannot open " + path + ": " + ErrorText(error);
    if (error != EACCES)
        return text;
    // Serial devices belong to a group (dialout) whose members may use them.
    std::string group = "dialout";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_gid != 0) {
        char buffer[1024];
        ::group entry{};
        ::group* found = nullptr;
        if (::getgrgid_r(st.st_gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
            group = found->gr_name;
    }
    return text + "; serial ports need membership of the group " + group + " (sudo usermod -aG " + group +
           " $USER, then log in again)";
}

}  // namespace platform
