#include "lockframe.h"
#include "socketutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using lockproto::Bytes;
using namespace std::chrono_literals;

const lockproto::FrameHeader kLock{'L', 'O', 'C', 'K'};
constexpr std::uint8_t kAddress = 2;

Bytes Frame(std::uint8_t command, const Bytes& data) {
    return lockproto::BuildLockFrame(kLock, kAddress, command, data.data(), data.size());
}

int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool WaitReadable(int fd, Clock::time_point deadline) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, RemainingMs(deadline)) > 0;
}

// The simulator under test, its stdout and stderr behind pipes; killed if the test leaves early.
class Child {
public:
    explicit Child(const std::vector<std::string>& args) {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<char*> argv{const_cast<char*>(LOCKSIM_PATH)};
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, LOCKSIM_PATH, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        m_out.Reset(out[0]);
        m_err.Reset(err[0]);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    bool Started() const { return m_pid > 0; }
    void Signal(int signal) const { ::kill(m_pid, signal); }

    /// The exit code, or -1 when it has not exited normally within the limit.
    int Wait(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    /// Everything the child wrote to stdout or stderr; call after Wait.
    std::string Out() const { return ReadAll(m_out.Get()); }
    std::string Err() const { return ReadAll(m_err.Get()); }

private:
    static std::string ReadAll(int fd) {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

    pid_t m_pid = -1;
    platform::UniqueFd m_out;
    platform::UniqueFd m_err;
};

platform::UniqueFd ListenLoopback() {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.Get(), 16) != 0)
        return {};
    return fd;
}

platform::UniqueFd Accept(int listener, std::chrono::milliseconds limit) {
    if (!WaitReadable(listener, Clock::now() + limit))
        return {};
    return platform::UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

bool ReadExactly(int fd, std::uint8_t* into, std::size_t count, Clock::time_point deadline) {
    while (count > 0) {
        if (!WaitReadable(fd, deadline))
            return false;
        const ssize_t n = ::recv(fd, into, count, 0);
        if (n <= 0)
            return false;
        into += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

/// The next whole frame from the stream; empty on timeout, close or a length below a frame's.
Bytes ReadFrame(int fd, std::chrono::milliseconds limit = 3000ms) {
    const auto deadline = Clock::now() + limit;
    Bytes frame(5);
    if (!ReadExactly(fd, frame.data(), 5, deadline) || frame[4] < lockproto::kLockFrameOverhead)
        return {};
    frame.resize(frame[4]);
    if (!ReadExactly(fd, frame.data() + 5, frame.size() - 5, deadline))
        return {};
    return frame;
}

/// The next frame that is not a heartbeat; empty when none comes within the limit.
Bytes ReadAnswer(int fd, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        Bytes frame = ReadFrame(fd, std::chrono::milliseconds(RemainingMs(deadline)));
        if (frame.size() < 7 || frame[6] != 0x80)
            return frame;
    }
}

void Send(int fd, const Bytes& frame) {
    int error = 0;
    ASSERT_TRUE(platform::SendAll(fd, frame.data(), frame.size(), error)) << error;
}

std::string DeviceId(const Bytes& registration) {
    const Bytes id = lockproto::RegistrationDeviceId(registration.data(), registration.size());
    return std::string(id.begin(), id.end());
}

}  // namespace

TEST(LockSimProcess, BoardsRegisterBeatAcknowledgeAndReconnect) {
    auto listener = ListenLoopback();
    ASSERT_TRUE(listener.Valid());
    const std::string port = std::to_string(platform::LocalPort(listener.Get()));
    constexpr auto kAckDelay = 1000ms;
    Child child({"tcp", "--server", "127.0.0.1:" + port, "--boards", "2", "--id-prefix", "BENCH", "--address",
                 "2", "--heartbeat", "0.4", "--ack-delay", "1000", "--duration", "60"});
    ASSERT_TRUE(child.Started());

    std::map<std::string, platform::UniqueFd> boards;
    for (int i = 0; i < 2; ++i) {
        auto connection = Accept(listener.Get(), 5000ms);
        ASSERT_TRUE(connection.Valid()) << "board " << i;
        const Bytes registration = ReadFrame(connection.Get());
        const std::string id = DeviceId(registration);
        ASSERT_EQ(registration, Frame(0x81, Bytes(id.begin(), id.end())));
        EXPECT_EQ(ReadFrame(connection.Get()), Frame(0x80, {0x00})) << id;
        boards.emplace(id, std::move(connection));
    }
    ASSERT_EQ(boards.size(), 2u);
    ASSERT_TRUE(boards.count("BENCH001") && boards.count("BENCH002"));
    const int first = boards["BENCH001"].Get();
    const int second = boards["BENCH002"].Get();

    EXPECT_EQ(ReadFrame(first, 2000ms), Frame(0x80, {0x00})) << "periodic heartbeat";

    // The first board's delayed acknowledgement must not hold up the second board's answer.
    const auto opened = Clock::now();
    Send(first, Frame(0x82, {0x07}));
    Send(second, Frame(0x83, {0x07}));
    EXPECT_EQ(ReadAnswer(second), Frame(0x83, {0x07, 0x00}));
    EXPECT_LT(Clock::now() - opened, kAckDelay);
    EXPECT_EQ(ReadAnswer(first), Frame(0x82, {0x07, 0x00}));
    EXPECT_GE(Clock::now() - opened, kAckDelay);
    Send(first, Frame(0x83, {0x07}));
    EXPECT_EQ(ReadAnswer(first), Frame(0x83, {0x07, 0x01}));

    boards["BENCH001"].Reset();
    auto again = Accept(listener.Get(), 4000ms);
    ASSERT_TRUE(again.Valid()) << "no reconnection";
    EXPECT_EQ(DeviceId(ReadFrame(again.Get())), "BENCH001");

    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(3000ms), 0);

    const std::string out = child.Out();
    const std::string time = R"(\d\d:\d\d:\d\d\.\d{3} )";
    const char* lines[] = {
        R"(board 1 connected to 127\.0\.0\.1:\d+)",
        "board 1 send: 4C 4F 43 4B 10 02 81 42 45 4E 43 48 30 30 31 [0-9A-F]{2}",
        "board 2 send: 4C 4F 43 4B 09 02 80 00 [0-9A-F]{2}",
        "board 1 recv: 4C 4F 43 4B 09 02 82 07 [0-9A-F]{2}",
        "board 1 disconnected: .+, reconnecting in 1 s",
    };
    for (const char* line : lines)
        EXPECT_TRUE(std::regex_search(out, std::regex("(^|\n)" + time + line + "\n"))) << line << "\n" << out;
}

TEST(LockSimProcess, HelpAndBadArguments) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* says;  // in stdout when it succeeds, in stderr when it fails
    } cases[] = {
        {{"--help"}, 0, "tcp"},
        {{"tcp", "--help"}, 0, "--ack-ratio R"},
        {{}, 2, "missing mode"},
        {{"serial"}, 2, "unknown mode"},
        {{"tcp"}, 2, "--server"},
        {{"tcp", "--server", "127.0.0.1"}, 2, "HOST:PORT"},
        {{"tcp", "--server", "127.0.0.1:0"}, 2, "port"},
        {{"tcp", "--server", "127.0.0.1:9", "--header", "ABC"}, 2, "--header"},
        {{"tcp", "--server", "127.0.0.1:9", "--header", "ABCDE"}, 2, "--header"},
        {{"tcp", "--server", "127.0.0.1:9", "--boards", "0"}, 2, "--boards"},
        {{"tcp", "--server", "127.0.0.1:9", "--address", "256"}, 2, "--address"},
        {{"tcp", "--server", "127.0.0.1:9", "--heartbeat", "0"}, 2, "--heartbeat"},
        {{"tcp", "--server", "127.0.0.1:9", "--ack-delay", "-1"}, 2, "--ack-delay"},
        {{"tcp", "--server", "127.0.0.1:9", "--ack-ratio", "1.5"}, 2, "--ack-ratio"},
        {{"tcp", "--server", "127.0.0.1:9", "--duration", "soon"}, 2, "--duration"},
        {{"tcp", "--server", "127.0.0.1:9", "--boards"}, 2, "--boards"},
        {{"tcp", "--server", "127.0.0.1:9", "--verbose"}, 2, "--verbose"},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& arg : c.args)
            name += arg + ' ';
        Child child(c.args);
        ASSERT_TRUE(child.Started()) << name;
        EXPECT_EQ(child.Wait(5000ms), c.exitCode) << name;
        const std::string text = c.exitCode == 0 ? child.Out() : child.Err();
        EXPECT_NE(text.find(c.says), std::string::npos) << name << ": " << text;
        if (c.exitCode != 0) {
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << name << ": " << text;
        }
    }
}
