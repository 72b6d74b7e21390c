#include "serialboard.h"

#include "boardlog.h"
#include "boardsim.h"
#include "eventloop.h"
#include "frameassembler.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace locksim {

namespace {

using Clock = EventLoop::Clock;
using lockproto::Bytes;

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

/// The port opened non-blocking and set raw, 8-N-1, without flow control; invalid with error set
/// when that fails.
platform::UniqueFd OpenRaw(const std::string& path, int baud, std::string& error) {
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

/// True when the other side is gone: a pty slave whose master was closed stays hung up for good.
bool IsHungUp(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

class SerialBoard {
public:
    explicit SerialBoard(const SerialBoardOptions& options);
    int Run(platform::UniqueFd fd, const platform::WakeEvent& stop);

private:
    // Rounded up, so an answer scheduled from it never goes out before its delay has fully passed.
    SimTime Now() const { return std::chrono::ceil<SimTime>(Clock::now() - m_start); }
    void Attach(platform::UniqueFd fd, const std::string& how);
    void OnEvents(short revents);
    void ReadChunk();
    void Lose(const std::string& why);
    void Reopen();
    void Send(const std::vector<Bytes>& frames);
    void Flush();
    void SendDue();
    void ArmSimTimer();
    void Log(const std::string& text) const;

    const SerialBoardOptions& m_options;
    EventLoop m_loop;
    BoardSim m_sim;
    FrameAssembler m_assembler;
    platform::UniqueFd m_fd;
    Bytes m_outbox;
    EventLoop::TimerId m_simTimer = 0;
    Clock::time_point m_start;
};

BoardConfig SerialConfig(const SerialBoardOptions& options) {
    BoardConfig config;
    config.header = options.header;
    config.address = options.address;
    config.deviceId = options.id;
    config.registers = false;
    config.heartbeat = options.heartbeat;
    config.ackDelay = options.ackDelay;
    config.ackRatio = options.ackRatio;
    return config;
}

SerialBoard::SerialBoard(const SerialBoardOptions& options)
    : m_options(options), m_sim(SerialConfig(options)), m_assembler(options.header) {}

int SerialBoard::Run(platform::UniqueFd fd, const platform::WakeEvent& stop) {
    m_start = Clock::now();
    m_loop.Watch(stop.Fd(), POLLIN, [this](short) { m_loop.Stop(); });
    if (m_options.duration.count() > 0)
        m_loop.AddTimer(m_start + m_options.duration, [this] { m_loop.Stop(); });
    Attach(std::move(fd),
           m_options.id + " on " + m_options.port + ", " + std::to_string(m_options.baud) + " baud 8-N-1");
    return m_loop.Run() ? 0 : 1;
}

void SerialBoard::Attach(platform::UniqueFd fd, const std::string& how) {
    m_fd = std::move(fd);
    m_loop.Watch(m_fd.Get(), POLLIN, [this](short revents) { OnEvents(revents); });
    Log(how);
    Send(m_sim.Connect(Now()));
    if (m_fd.Valid())
        ArmSimTimer();
}

void SerialBoard::OnEvents(short revents) {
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

void SerialBoard::ReadChunk() {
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
    const SimTime now = Now();
    for (const auto& piece : m_assembler.Push(chunk, static_cast<std::size_t>(got), now)) {
        if (!piece.frame) {
            Log("discarded: " + HexBytes(piece.bytes.data(), piece.bytes.size()));
            continue;
        }
        Log("recv: " + HexBytes(piece.bytes.data(), piece.bytes.size()));
        Send(m_sim.Receive(piece.bytes.data(), piece.bytes.size(), now));
        if (!m_fd.Valid())
            return;
    }
    SendDue();
}

void SerialBoard::Lose(const std::string& why) {
    m_loop.Unwatch(m_fd.Get());
    m_fd.Reset();
    m_outbox.clear();
    m_sim.Disconnect();
    m_assembler.Reset();
    m_loop.CancelTimer(m_simTimer);
    m_simTimer = 0;
    Log("lost " + m_options.port + ": " + why + ", reopening every 200 ms");
    m_loop.AddTimer(Clock::now() + kReopenDelay, [this] { Reopen(); });
}

void SerialBoard::Reopen() {
    std::string error;
    platform::UniqueFd fd = OpenRaw(m_options.port, m_options.baud, error);
    // Quietly, so a line that stays away costs one line of output, not one every 200 ms.
    if (!fd.Valid() || IsHungUp(fd.Get())) {
        m_loop.AddTimer(Clock::now() + kReopenDelay, [this] { Reopen(); });
        return;
    }
    Attach(std::move(fd), "reopened " + m_options.port);
}

void SerialBoard::Send(const std::vector<Bytes>& frames) {
    for (const auto& frame : frames) {
        if (!m_fd.Valid())
            return;
        Log("send: " + HexBytes(frame.data(), frame.size()));
        m_outbox.insert(m_outbox.end(), frame.begin(), frame.end());
        Flush();
    }
}

void SerialBoard::Flush() {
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

void SerialBoard::SendDue() {
    Send(m_sim.TakeDue(Now()));
    if (m_fd.Valid())
        ArmSimTimer();
}

void SerialBoard::ArmSimTimer() {
    m_loop.CancelTimer(m_simTimer);
    m_simTimer = 0;
    if (const auto due = m_sim.NextDue())
        m_simTimer = m_loop.AddTimer(m_start + *due, [this] {
            m_simTimer = 0;
            SendDue();
        });
}

void SerialBoard::Log(const std::string& text) const {
    if (!m_options.quiet)
        PrintBoardLine(1, text);
}

}  // namespace

bool IsSupportedBaud(int baud) {
    for (const auto& line : kLineSpeeds)
        if (line.baud == baud)
            return true;
    return false;
}

int RunSerialBoard(const SerialBoardOptions& options, const platform::WakeEvent& stop) {
    std::string error;
    platform::UniqueFd fd = OpenRaw(options.port, options.baud, error);
    if (!fd.Valid()) {
        std::fprintf(stderr, "locksim: %s\n", error.c_str());
        return 2;
    }
    SerialBoard board(options);
    return board.Run(std::move(fd), stop);
}

}  // namespace locksim
