/*
 * Runs the simulator as a child process and plays the other end of its connection: a loopback TCP
 * server in one test, the master side of a pseudo-terminal in two others. The tests exchange whole
 * frames with it, then stop it with SIGTERM, expect exit code 0 and search its output for the
 * matching log lines. The argument test only looks at exit codes and messages. Unlike a test on
 * simulated time, these wait in real time, so the reads and waits carry limits.
 */
#include "lockframe.h"
#include "simprocess.h"
#include "socketutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace simtest;
using lockproto::Bytes;
using namespace std::chrono_literals;

const lockproto::FrameHeader kLock{'L', 'O', 'C', 'K'};
// Has to match the --address 2 given to the child; a test that starts it without that option must
// build its frames with another address.
constexpr std::uint8_t kAddress = 2;

Bytes Frame(std::uint8_t command, const Bytes& data) {
    return lockproto::BuildLockFrame(kLock, kAddress, command, data.data(), data.size());
}

// The port stays zero in the cleared address, so the kernel picks a free one and the test asks for
// it afterwards. This lets test runs share a machine without a clash. A failed socket call ends in
// the same empty result, because bind then fails on the invalid descriptor.
platform::UniqueFd ListenLoopback() {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.Get(), 16) != 0)
        return {};
    return fd;
}

// Waits for a pending connection first, so that a child that never connects gives an empty
// descriptor after the limit instead of blocking the test for good.
platform::UniqueFd Accept(int listener, std::chrono::milliseconds limit) {
    if (!WaitReadable(listener, Clock::now() + limit))
        return {};
    return platform::UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

/// The next whole frame from the stream; empty on timeout, close or a length below a frame's.
Bytes ReadFrame(int fd, std::chrono::milliseconds limit = 3000ms) {
    // One deadline covers both reads, so a peer that sends the head and then stalls cannot double
    // the limit.
    const auto deadline = Clock::now() + limit;
    Bytes frame(5);
    // Byte 4 holds the length of the whole frame, head included. Checking it against the overhead
    // also keeps the subtraction below from going under zero: the smallest frame, 8 bytes, leaves
    // 3 to read.
    if (!ReadExactly(fd, frame.data(), 5, deadline) || frame[4] < lockproto::kLockFrameOverhead)
        return {};
    frame.resize(frame[4]);
    if (!ReadExactly(fd, frame.data() + 5, frame.size() - 5, deadline))
        return {};
    // The checksum is not checked here; comparing with a complete expected frame covers it.
    return frame;
}

/// The next frame that is not a heartbeat; empty when none comes within the limit.
Bytes ReadAnswer(int fd, std::chrono::milliseconds limit = 5000ms) {
    // Fixed once, before the loop: each skipped heartbeat uses up part of the limit, so steady
    // heartbeats cannot keep the wait going forever.
    const auto deadline = Clock::now() + limit;
    for (;;) {
        Bytes frame = ReadFrame(fd, std::chrono::milliseconds(RemainingMs(deadline)));
        // The size test comes first because an empty frame, meaning timeout or close, has no
        // command byte at index 6.
        if (frame.size() < 7 || frame[6] != 0x80)
            return frame;
    }
}

void Send(int fd, const Bytes& frame) {
    int error = 0;
    // A fatal GoogleTest assertion needs a function returning void, and it leaves only this
    // helper; the calling test runs on.
    ASSERT_TRUE(platform::SendAll(fd, frame.data(), frame.size(), error)) << error;
}

/// User plus system CPU time of a process, in clock ticks; -1 when it cannot be read.
long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself contain spaces or a closing
    // parenthesis, so only the last one marks its end.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    // After the command name: state and 10 more fields, then utime and stime.
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i)
        fields >> skip;
    long user = 0;
    long system = 0;
    fields >> user >> system;
    // If a field is missing or not a number the stream has failed, and the sums would mean
    // nothing.
    return fields ? user + system : -1;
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

    // The two boards may connect in either order, so connections are kept by the id in the
    // registration rather than by order of arrival.
    std::map<std::string, platform::UniqueFd> boards;
    for (int i = 0; i < 2; ++i) {
        auto connection = Accept(listener.Get(), 5000ms);
        ASSERT_TRUE(connection.Valid()) << "board " << i;
        const Bytes registration = ReadFrame(connection.Get());
        const std::string id = DeviceId(registration);
        // Rebuilds the whole frame from the id just read, which checks header, length, address,
        // command and checksum together.
        ASSERT_EQ(registration, Frame(0x81, Bytes(id.begin(), id.end())));
        EXPECT_EQ(ReadFrame(connection.Get()), Frame(0x80, {0x00})) << id;
        boards.emplace(id, std::move(connection));
    }
    // Two boards with the same id would leave a single entry, since emplace does not replace an
    // existing one.
    ASSERT_EQ(boards.size(), 2u);
    // Checked before the lookups below, because operator[] would quietly add an empty descriptor
    // for a missing id.
    ASSERT_TRUE(boards.count("BENCH001") && boards.count("BENCH002"));
    const int first = boards["BENCH001"].Get();
    const int second = boards["BENCH002"].Get();

    EXPECT_EQ(ReadFrame(first, 2000ms), Frame(0x80, {0x00})) << "periodic heartbeat";

    // The first board's delayed acknowledgement must not hold up the second board's answer.
    const auto opened = Clock::now();
    Send(first, Frame(0x82, {0x07}));
    Send(second, Frame(0x83, {0x07}));
    // The second data byte is the state: 00 for lock 7 here, which was not opened on this board,
    // and 01 further down on the board where it was.
    EXPECT_EQ(ReadAnswer(second), Frame(0x83, {0x07, 0x00}));
    EXPECT_LT(Clock::now() - opened, kAckDelay);
    EXPECT_EQ(ReadAnswer(first), Frame(0x82, {0x07, 0x00}));
    // The clock was read before the open was sent, so the time measured can only be longer than
    // the delay itself.
    EXPECT_GE(Clock::now() - opened, kAckDelay);
    Send(first, Frame(0x83, {0x07}));
    EXPECT_EQ(ReadAnswer(first), Frame(0x83, {0x07, 0x01}));

    // Closes the server's end. The listener stays open, so the board can come back; the log below
    // gives 1 s until it tries, well within the 4 s allowed.
    boards["BENCH001"].Reset();
    auto again = Accept(listener.Get(), 4000ms);
    ASSERT_TRUE(again.Valid()) << "no reconnection";
    EXPECT_EQ(DeviceId(ReadFrame(again.Get())), "BENCH001");

    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(3000ms), 0);

    const std::string out = child.Out();
    const std::string time = R"(\d\d:\d\d:\d\d\.\d{3} )";
    // Patterns, not plain text. Length byte 10 is hex for 16: 8 bytes of overhead and the 8
    // characters of BENCH001. The checksum is left open as two hex digits.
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
        // Empty for a start without any argument, which must also fail with a message.
        std::vector<std::string> args;
        int exitCode;
        const char* says;  // in stdout when it succeeds, in stderr when it fails
    } cases[] = {
        {{"--help"}, 0, "serial"},
        {{"tcp", "--help"}, 0, "--ack-ratio R"},
        {{"serial", "--help"}, 0, "--port PATH"},
        {{}, 2, "missing mode"},
        {{"rs485"}, 2, "unknown mode"},
        {{"tcp"}, 2, "--server"},
        {{"tcp", "--server", "127.0.0.1"}, 2, "HOST:PORT"},
        {{"tcp", "--server", "127.0.0.1:0"}, 2, "port"},
        {{"tcp", "--server", "127.0.0.1:9", "--header", "ABC"}, 2, "--header"},
        {{"tcp", "--server", "127.0.0.1:9", "--header", "ABCDE"}, 2, "--header"},
        {{"tcp", "--server", "127.0.0.1:9", "--boards", "0"}, 2, "--boards"},
        {{"tcp", "--server", "127.0.0.1:9", "--address", "256"}, 2, "--address"},
        {{"tcp", "--server", "127.0.0.1:9", "--heartbeat", "0"}, 2, "--heartbeat"},
        {{"tcp", "--server", "127.0.0.1:9", "--ack-delay", "-1"}, 2, "--ack-delay"},
        {{"tcp", "--server", "127.0.0.1:9", "--ack-delay", "20:"}, 2, "--ack-delay jitter"},
        {{"tcp", "--server", "127.0.0.1:9", "--ack-delay", "20:x"}, 2, "--ack-delay jitter"},
        {{"tcp", "--server", "127.0.0.1:9", "--drop-every", "-2"}, 2, "--drop-every"},
        {{"tcp", "--help"}, 0, "--drop-every N"},
        {{"tcp", "--server", "127.0.0.1:9", "--ack-ratio", "1.5"}, 2, "--ack-ratio"},
        {{"tcp", "--server", "127.0.0.1:9", "--duration", "soon"}, 2, "--duration"},
        {{"tcp", "--server", "127.0.0.1:9", "--boards"}, 2, "--boards"},
        {{"tcp", "--server", "127.0.0.1:9", "--verbose"}, 2, "--verbose"},
        {{"serial"}, 2, "--port"},
        {{"serial", "--port", "/nonexistent/tty", "--baud", "9601"}, 2, "--baud"},
        {{"serial", "--port", "/nonexistent/tty", "--boards", "2"}, 2, "--boards"},
        {{"serial", "--port", "/nonexistent/tty"}, 2, "cannot open /nonexistent/tty"},
        {{"serial", "--port", "/dev/null"}, 2, "not a terminal"},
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
            // A failure prints exactly one line, so a usage text after the message would fail
            // here.
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << name << ": " << text;
        }
    }
}

TEST(LockSimProcess, SerialBoardAnswersOnAPty) {
    const Pty pty = OpenPty();
    ASSERT_TRUE(pty.master.Valid() && !pty.slave.empty());
    const int line = pty.master.Get();
    Child child({"serial", "--port", pty.slave, "--address", "2", "--id", "BENCH007", "--drop-every", "2"});
    ASSERT_TRUE(child.Started());
    // The board must have the line open before bytes are written to it, and this message is the
    // sign of that.
    ASSERT_TRUE(child.WaitForOut("board 1 BENCH007 on " + pty.slave + ", 9600 baud 8-N-1\n", 5000ms))
        << child.Out() << child.Err();

    // The open comes in two pieces; no registration or heartbeat comes before its answer.
    const Bytes open = Frame(0x82, {0x05});
    Write(line, open.data(), 4);
    std::this_thread::sleep_for(20ms);
    Write(line, open.data() + 4, open.size() - 4);
    EXPECT_EQ(ReadFrame(line), Frame(0x82, {0x05, 0x00}));
    const Bytes dropped = Frame(0x82, {0x06});  // the second open: left unanswered
    // With --drop-every 2 the first open is answered and the second is not; the log line "open 2
    // not answered" confirms it.
    Write(line, dropped.data(), dropped.size());

    const Bytes readAll = Frame(0x84, {});
    Write(line, readAll.data(), readAll.size());
    Bytes states(24, 0x00);
    // Lock numbers count from 1, so lock 5 is at index 4. Lock 6 at index 5 stays 0x00: an open
    // that goes unanswered does not open the lock either.
    states[4] = 0x01;
    EXPECT_EQ(ReadFrame(line), Frame(0x84, states));

    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(3000ms), 0);
    const std::string out = child.Out();
    const std::string time = R"(\d\d:\d\d:\d\d\.\d{3} )";
    // Here the checksums are spelled out where all bytes are known. The XOR of 4C 4F 43 4B is 0B;
    // with 09 02 82 05 it becomes 87, the last byte of the first line.
    const char* lines[] = {
        "board 1 recv: 4C 4F 43 4B 09 02 82 05 87",
        "board 1 send: 4C 4F 43 4B 0A 02 82 05 00 84",
        "board 1 open 2 not answered",
        "board 1 recv: 4C 4F 43 4B 08 02 84 [0-9A-F]{2}",
    };
    for (const char* text : lines)
        EXPECT_TRUE(std::regex_search(out, std::regex("(^|\n)" + time + text + "\n"))) << text << "\n" << out;
    // The delay as applied follows the answer's send line: at least the 50 ms asked for.
    std::smatch delay;
    ASSERT_TRUE(std::regex_search(out, delay,
                                  std::regex("send: 4C 4F 43 4B 0A 02 82 05 00 84\n" + time +
                                             "board 1 open 1 acknowledged after (\\d+\\.\\d{3}) ms\n")))
        << out;
    // The upper bound is loose on purpose for a busy machine; it still catches a value in the
    // wrong unit.
    EXPECT_GE(std::stod(delay[1]), 50.0);
    EXPECT_LT(std::stod(delay[1]), 5000.0);
}

TEST(LockSimProcess, SerialBoardWaitsQuietlyForTheLineToComeBack) {
    // An array and not a string literal, because mkdtemp writes the chosen name over the X
    // characters.
    char dirTemplate[] = "/tmp/locksim-XXXXXX";
    ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    const std::string port = dir + "/port";
    const std::string next = dir + "/next";
    // Points the port at target the way socat's link= does: replaced in one step.
    const auto pointPortAt = [&](const std::string& target) {
        // symlink fails if its name exists, so the link is made under a second name and renamed
        // over the port. The port name is thus never absent in between, and the second name is
        // free again for the next call.
        return ::symlink(target.c_str(), next.c_str()) == 0 && ::rename(next.c_str(), port.c_str()) == 0;
    };

    Pty first = OpenPty();
    ASSERT_TRUE(first.master.Valid() && pointPortAt(first.slave));
    Child child({"serial", "--port", port});
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(child.WaitForOut(" on " + port, 5000ms)) << child.Out() << child.Err();

    // Dangling first, so that nobody else's pty can turn up under the old name.
    ASSERT_TRUE(pointPortAt(dir + "/gone"));
    // Closing the master hangs up the slave side, which is how the child learns that its line is
    // gone.
    first.master.Reset();
    ASSERT_TRUE(child.WaitForOut("board 1 lost " + port, 3000ms)) << child.Out();
    const long before = CpuTicks(child.Pid());
    std::this_thread::sleep_for(1000ms);
    const long spent = CpuTicks(child.Pid()) - before;
    // At the usual 100 ticks a second, 10 ticks are 0.1 s of CPU time; a loop that retried without
    // sleeping would use about 100 in this second.
    EXPECT_TRUE(before >= 0 && spent < 10) << "CPU ticks while waiting: " << spent;

    const Pty second = OpenPty();
    ASSERT_TRUE(second.master.Valid() && pointPortAt(second.slave));
    ASSERT_TRUE(child.WaitForOut("board 1 reopened " + port + "\n", 3000ms)) << child.Out();
    // Built directly with address 0, since this child was started without --address and the Frame
    // helper would put in 2.
    const Bytes readAll = lockproto::BuildLockFrame(kLock, 0, 0x84, nullptr, 0);
    Write(second.master.Get(), readAll.data(), readAll.size());
    const Bytes closed(24, 0x00);
    EXPECT_EQ(ReadFrame(second.master.Get()), lockproto::BuildLockFrame(kLock, 0, 0x84, closed.data(), 24));

    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(3000ms), 0);
    const std::string out = child.Out();
    std::size_t lost = 0;
    // The message must appear once for the whole wait. One line for each failed attempt to reopen
    // would fill the log.
    for (auto at = out.find(" lost "); at != std::string::npos; at = out.find(" lost ", at + 1))
        ++lost;
    EXPECT_EQ(lost, 1u) << out;
    ::unlink(port.c_str());
    ::rmdir(dir.c_str());
}
