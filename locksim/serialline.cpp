#include "serialline.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace locksim {

namespace {

constexpr auto kReopenDelay = std::chrono::milliseconds(200);
constexpr std::size_t kReadSize = 4096;

struct LineSpeed {
    int baud;
    speed_t speed;
};

constexpr LineSpeed kLineSpeeds[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                                     {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

speed_t Speed(int baud) {
    for (const auto& line : kLineSpeeds)
        if (line.baud == baud)
            return line.speed;
    return B9600;
}

/// True when the other side is gone: a pty slave whose master was closed stays hung up for good.
bool IsHungUp(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

}  // namespace

bool IsSupportedBaud(int baud) {
    for (const auto& line : kLineSpeeds)
        if (line.baud == baud)
            return true;
    return false;
}

platform::UniqueFd OpenRawLine(const std::string& path, int baud, std::string& error) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return {};
    }
    termios tio{};
    if (::tcgetattr(fd.Get(), &tio) != 0) {
        error = path + " is not a terminal: " + std::strerror(errno);
        return {};
    }
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, Speed(baud)) != 0 || ::cfsetospeed(&tio, Speed(baud)) != 0 ||
        ::tcsetattr(fd.Get(), TCSANOW, &tio) != 0) {
        error = "cannot set up " + path + ": " + std::strerror(errno);
        return {};
    }
    // Whatever came in before the line was raw is no frame of ours.
    ::tcflush(fd.Get(), TCIFLUSH);
    return fd;
}

SerialLine::SerialLine(EventLoop& loop, std::string path, int baud, std::function<void(const std::string&)> log,
                       Handlers handlers)
    : m_loop(loop), m_path(std::move(path)), m_baud(baud), m_log(std::move(log)), m_handlers(std::move(handlers)) {}

SerialLine::~SerialLine() {
    m_loop.CancelTimer(m_reopenTimer);
    if (m_fd.Valid())
        m_loop.Unwatch(m_fd.Get());
}

void SerialLine::Attach(platform::UniqueFd fd, const std::string& how) {
    m_fd = std::move(fd);
    m_loop.Watch(m_fd.Get(), POLLIN, [this](short revents) { OnEvents(revents); });
    m_log(how);
    if (m_handlers.opened)
        m_handlers.opened();
}

void SerialLine::OnEvents(short revents) {
    // A hung-up tty stays readable, so waiting on it again would spin.
    if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
        Lose("hung up");
        return;
    }
    if (revents & POLLIN)
        ReadChunk();
    if (m_fd.Valid() && (revents & POLLOUT))
        Flush();
}

void SerialLine::ReadChunk() {
    std::uint8_t chunk[kReadSize];
    const ssize_t got = ::read(m_fd.Get(), chunk, sizeof chunk);
    if (got == 0) {
        Lose("hung up");
        return;
    }
    if (got < 0) {
        // EIO: the other side of the pty has been closed.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            Lose(std::strerror(errno));
        return;
    }
    if (m_handlers.received)
        m_handlers.received(chunk, static_cast<std::size_t>(got));
}

bool SerialLine::Write(const lockproto::Bytes& bytes) {
    if (!m_fd.Valid())
        return false;
    m_outbox.insert(m_outbox.end(), bytes.begin(), bytes.end());
    Flush();
    return true;
}

void SerialLine::Flush() {
    std::size_t sent = 0;
    while (sent < m_outbox.size()) {
        const ssize_t n = ::write(m_fd.Get(), m_outbox.data() + sent, m_outbox.size() - sent);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            Lose(std::strerror(errno));
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
    m_outbox.erase(m_outbox.begin(), m_outbox.begin() + static_cast<std::ptrdiff_t>(sent));
    // Waiting for POLLOUT only while something is queued keeps poll from reporting writable forever.
    m_loop.SetEvents(m_fd.Get(), m_outbox.empty() ? POLLIN : POLLIN | POLLOUT);
}

void SerialLine::Lose(const std::string& why) {
    m_loop.Unwatch(m_fd.Get());
    m_fd.Reset();
    m_outbox.clear();
    if (m_handlers.lost)
        m_handlers.lost();
    m_log("lost " + m_path + ": " + why + ", reopening every 200 ms");
    m_reopenTimer = m_loop.AddTimer(EventLoop::Clock::now() + kReopenDelay, [this] { Reopen(); });
}

void SerialLine::Reopen() {
    m_reopenTimer = 0;
    std::string error;
    platform::UniqueFd fd = OpenRawLine(m_path, m_baud, error);
    // Quietly, so a line that stays away costs one line of output, not one every 200 ms.
    if (!fd.Valid() || IsHungUp(fd.Get())) {
        m_reopenTimer = m_loop.AddTimer(EventLoop::Clock::now() + kReopenDelay, [this] { Reopen(); });
        return;
    }
    Attach(std::move(fd), "reopened " + m_path);
}

}  // namespace locksim
