#include "tcpboards.h"

#include "ackdelaylog.h"
#include "boardlog.h"
#include "boardsim.h"
#include "eventloop.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace locksim {

namespace {

using Clock = EventLoop::Clock;
using lockproto::Bytes;

// A real 4G board waits about this long before it dials again.
constexpr auto kRetryDelay = std::chrono::seconds(1);
// Without it a SYN to a silent host would hold the board for the kernel's two minutes.
constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr std::size_t kReadSize = 4096;

std::optional<sockaddr_in> ResolveIpv4(const std::string& host, std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) == 1)
        return addr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    addr.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return addr;
}

class TcpBoards {
public:
    TcpBoards(const TcpBoardsOptions& options, const sockaddr_in& server);
    int Run(const platform::WakeEvent& stop);

private:
    enum class State { Idle, Connecting, Connected };

    struct Board {
        int number;
        BoardSim sim;
        platform::UniqueFd fd;
        State state = State::Idle;
        Bytes outbox;
        EventLoop::TimerId timer = 0;
        int lastError = 0;  // keeps repeated identical connect failures to one line
        AckDelayLog delays;
    };

    // Rounded up, so an answer scheduled from it never goes out before its delay has fully passed.
    SimTime Now() const { return std::chrono::ceil<SimTime>(Clock::now() - m_start); }
    void SetTimer(Board& board, Clock::time_point due, void (TcpBoards::*action)(Board&));
    void StartConnect(Board& board);
    void ConnectTimedOut(Board& board) { ConnectFailed(board, ETIMEDOUT); }
    void ConnectFailed(Board& board, int error);
    void Connected(Board& board);
    void OnEvents(Board& board, short revents);
    void ReadChunk(Board& board);
    void Drop(Board& board, const std::string& why);
    void Send(Board& board, const std::vector<Bytes>& frames, const std::vector<std::uint64_t>& answered = {});
    void Flush(Board& board);
    void SendDue(Board& board);
    void ArmSimTimer(Board& board);
    void Log(const Board& board, const std::string& text) const;

    const TcpBoardsOptions& m_options;
    sockaddr_in m_server;
    std::string m_serverText;
    EventLoop m_loop;
    std::vector<Board> m_boards;
    Clock::time_point m_start;
};

TcpBoards::TcpBoards(const TcpBoardsOptions& options, const sockaddr_in& server)
    : m_options(options), m_server(server), m_serverText(options.host + ':' + std::to_string(options.port)) {
    m_boards.reserve(static_cast<std::size_t>(options.boards));
    for (int number = 1; number <= options.boards; ++number) {
        BoardConfig config;
        config.header = options.header;
        config.address = options.address;
        config.deviceId = MakeDeviceId(options.idPrefix, number, options.boards);
        config.heartbeat = options.heartbeat;
        config.ackDelay = options.ackDelay;
        config.ackRatio = options.ackRatio;
    config.ackJitter = options.ackJitter;
    config.dropEvery = options.dropEvery;
    config.seed = std::random_device{}();
        config.ackJitter = options.ackJitter;
        config.dropEvery = options.dropEvery;
        config.seed = std::random_device{}() + static_cast<std::uint32_t>(number);
        AckDelayLog delays([this, number](const std::string& text) {
            if (!m_options.quiet)
                PrintBoardLine(number, text);
        });
        m_boards.push_back(Board{number, BoardSim(config), {}, State::Idle, {}, 0, 0, std::move(delays)});
    }
}

int TcpBoards::Run(const platform::WakeEvent& stop) {
    m_start = Clock::now();
    m_loop.Watch(stop.Fd(), POLLIN, [this](short) { m_loop.Stop(); });
    if (m_options.duration.count() > 0)
        m_loop.AddTimer(m_start + m_options.duration, [this] { m_loop.Stop(); });
    for (auto& board : m_boards)
        StartConnect(board);
    return m_loop.Run() ? 0 : 1;
}

void TcpBoards::SetTimer(Board& board, Clock::time_point due, void (TcpBoards::*action)(Board&)) {
    m_loop.CancelTimer(board.timer);
    board.timer = m_loop.AddTimer(due, [this, &board, action] {
        board.timer = 0;
        (this->*action)(board);
    });
}

void TcpBoards::StartConnect(Board& board) {
    board.fd.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!board.fd.Valid()) {
        ConnectFailed(board, errno);
        return;
    }
    if (::connect(board.fd.Get(), reinterpret_cast<const sockaddr*>(&m_server), sizeof m_server) == 0) {
        Connected(board);
        return;
    }
    if (errno != EINPROGRESS) {
        ConnectFailed(board, errno);
        return;
    }
    board.state = State::Connecting;
    m_loop.Watch(board.fd.Get(), POLLOUT, [this, &board](short revents) { OnEvents(board, revents); });
    SetTimer(board, Clock::now() + kConnectTimeout, &TcpBoards::ConnectTimedOut);
}

void TcpBoards::ConnectFailed(Board& board, int error) {
    if (board.fd.Valid())
        m_loop.Unwatch(board.fd.Get());
    board.fd.Reset();
    board.state = State::Idle;
    if (error != board.lastError)
        Log(board, "cannot connect to " + m_serverText + ": " + std::strerror(error) + ", retrying every 1 s");
    board.lastError = error;
    SetTimer(board, Clock::now() + kRetryDelay, &TcpBoards::StartConnect);
}

void TcpBoards::Connected(Board& board) {
    const int on = 1;
    ::setsockopt(board.fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    m_loop.Watch(board.fd.Get(), POLLIN, [this, &board](short revents) { OnEvents(board, revents); });
    m_loop.CancelTimer(board.timer);
    board.timer = 0;
    board.state = State::Connected;
    board.lastError = 0;
    Log(board, "connected to " + m_serverText);
    Send(board, board.sim.Connect(Now()));
    if (board.state == State::Connected)
        ArmSimTimer(board);
}

void TcpBoards::OnEvents(Board& board, short revents) {
    if (board.state == State::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(board.fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
        if (error != 0)
            ConnectFailed(board, error);
        else
            Connected(board);
        return;
    }
    if (revents & (POLLIN | POLLHUP | POLLERR))
        ReadChunk(board);
    if (board.state == State::Connected && (revents & POLLOUT))
        Flush(board);
}

void TcpBoards::ReadChunk(Board& board) {
    std::uint8_t chunk[kReadSize];
    const ssize_t got = ::recv(board.fd.Get(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (got == 0) {
        Drop(board, "server closed the connection");
        return;
    }
    if (got < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            Drop(board, std::strerror(errno));
        return;
    }
    const auto received = Clock::now();
    const auto count = static_cast<std::size_t>(got);
    Log(board, "recv: " + HexBytes(chunk, count));
    std::vector<OpenEvent> opens;
    const auto answers = board.sim.Receive(chunk, count, Now(), &opens);
    board.delays.Received(opens, received);
    Send(board, answers);
    SendDue(board);
}

void TcpBoards::Drop(Board& board, const std::string& why) {
    m_loop.Unwatch(board.fd.Get());
    board.fd.Reset();
    board.outbox.clear();
    board.delays.Clear();
    board.sim.Disconnect();
    board.state = State::Idle;
    Log(board, "disconnected: " + why + ", reconnecting in 1 s");
    SetTimer(board, Clock::now() + kRetryDelay, &TcpBoards::StartConnect);
}

void TcpBoards::Send(Board& board, const std::vector<Bytes>& frames, const std::vector<std::uint64_t>& answered) {
    board.delays.SendAll(frames, answered, [&](const Bytes& frame) {
        if (board.state != State::Connected)
            return false;
        Log(board, "send: " + HexBytes(frame.data(), frame.size()));
        board.outbox.insert(board.outbox.end(), frame.begin(), frame.end());
        Flush(board);
        return true;
    });
}

void TcpBoards::Flush(Board& board) {
    std::size_t sent = 0;
    while (sent < board.outbox.size()) {
        const ssize_t n = ::send(board.fd.Get(), board.outbox.data() + sent, board.outbox.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            Drop(board, std::strerror(errno));
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
    board.outbox.erase(board.outbox.begin(), board.outbox.begin() + static_cast<std::ptrdiff_t>(sent));
    // Waiting for POLLOUT only while something is queued keeps poll from reporting writable forever.
    m_loop.SetEvents(board.fd.Get(), board.outbox.empty() ? POLLIN : POLLIN | POLLOUT);
}

void TcpBoards::SendDue(Board& board) {
    std::vector<std::uint64_t> answered;
    const auto frames = board.sim.TakeDue(Now(), &answered);
    Send(board, frames, answered);
    if (board.state == State::Connected)
        ArmSimTimer(board);
}

void TcpBoards::ArmSimTimer(Board& board) {
    const auto due = board.sim.NextDue();
    if (!due) {
        m_loop.CancelTimer(board.timer);
        board.timer = 0;
        return;
    }
    SetTimer(board, m_start + *due, &TcpBoards::SendDue);
}

void TcpBoards::Log(const Board& board, const std::string& text) const {
    if (!m_options.quiet)
        PrintBoardLine(board.number, text);
}

}  // namespace

int RunTcpBoards(const TcpBoardsOptions& options, const platform::WakeEvent& stop) {
    const auto server = ResolveIpv4(options.host, options.port);
    if (!server) {
        std::fprintf(stderr, "locksim: cannot resolve host %s\n", options.host.c_str());
        return 2;
    }
    TcpBoards boards(options, *server);
    return boards.Run(stop);
}

}  // namespace locksim
