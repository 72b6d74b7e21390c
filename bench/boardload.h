// boardload: simulated 4G lock boards in a forked child process, and CPU sampling of the server
// side, shared by the benchmarks that put many boards on one TCP server over loopback.
//
// Usage in a benchmark's main, before any thread or Qt object exists:
//     boardload::BoardProcess boards;
//     if (!boards.Start(options.boards)) ...        // forks; only the parent returns
// then in the parent (event loop running on the main thread):
//     boards.Send(Command{Connect, port, 0, intervalUs}); boards.AwaitReply(reply, timeout);
//     boards.Send(Command{Load, 0, seconds, 0});           boards.AwaitReply(reply, timeout);
//     boards.Finish();
//
// The child simulates every board on one thread with epoll: each connected board sends one
// heartbeat frame per second (staggered evenly over the second) and times the server's reply.

#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>
#include <time.h>

#include "lockframe.h"
#include "socketutil.h"

namespace boardload {

constexpr lockproto::FrameHeader kHeader{'L', 'O', 'C', 'K'};
constexpr std::uint8_t kHeartbeat = static_cast<std::uint8_t>(lockproto::LockCommand::Heartbeat);
constexpr std::uint8_t kBoardAddress = 0x01;
constexpr std::int64_t kSecondNs = 1'000'000'000;
constexpr int kGraceMs = 1000;  // replies still accepted after the last heartbeat
constexpr int kConnectTimeoutMs = 60'000;
constexpr int kDefaultBoards = 500;
constexpr int kDefaultConnectIntervalUs = 2000;

// ---------------------------------------------------------------------------------------------
// Options shared by the benchmarks

struct BoardOptions {
    int boards = kDefaultBoards;
    int connectIntervalUs = kDefaultConnectIntervalUs;
};

/// Strict decimal parse of a whole argument within [low, high].
bool ParseInt(const char* text, int low, int high, int& out);

enum class ArgMatch { NotMine, Taken, Bad };

/// Takes "--boards N" (1..maxBoards) or "--connect-interval-us U" (0..1000000) at argv[i]; on Taken
/// i points at the last argument consumed.
ArgMatch ParseBoardOption(int argc, char** argv, int& i, int maxBoards, BoardOptions& options);

// ---------------------------------------------------------------------------------------------
// Small system helpers

std::int64_t NowNs();  // CLOCK_MONOTONIC
bool WriteAll(int fd, const void* data, std::size_t size);
bool ReadAll(int fd, void* data, std::size_t size);

/// Nearest-rank percentile of sorted values (0 when empty).
std::uint32_t Percentile(const std::vector<std::uint32_t>& sorted, double fraction);

// ---------------------------------------------------------------------------------------------
// Pipe protocol between the two processes (same binary, so raw structs are fine)

enum class Op : char { Connect = 'C', Load = 'L', CloseAll = 'X' };

struct Command {
    Op op = Op::Connect;
    int port = 0;
    int seconds = 0;
    int intervalUs = 0;
};

struct LoadResult {
    std::uint64_t sent = 0;
    std::uint64_t received = 0;
    std::uint64_t badReplies = 0;
    std::uint64_t sendFailures = 0;
    std::uint64_t disconnects = 0;
    std::uint32_t p50Us = 0;
    std::uint32_t p99Us = 0;
    std::uint32_t maxUs = 0;
    double cpuPercent = 0;  // the board simulator itself, percent of one core
};

struct Reply {
    Op op = Op::Connect;
    int connected = 0;
    int error = 0;
    double connectMs = 0;
    LoadResult load;
};

// ---------------------------------------------------------------------------------------------
// Board side (child process): one thread, no Qt.

struct Board {
    int fd = -1;
    bool alive = false;
    std::deque<std::int64_t> outstanding;  // send time of each heartbeat not yet answered
    std::vector<std::uint8_t> rx;          // bytes of a reply split over reads
};

/// The heartbeat frame every board sends and the reply it expects (header kHeader).
lockproto::Bytes HeartbeatFrame();
lockproto::Bytes ExpectedReply();

void CloseBoards(std::vector<Board>& boards);

/// Connects count blocking sockets to 127.0.0.1:port one after the other, pausing intervalUs
/// between them (relative, so a slow connect is never followed by a catch-up burst); then makes
/// them non-blocking with TCP_NODELAY.
Reply ConnectBoards(std::vector<Board>& boards, int count, int port, int intervalUs);

/// seconds of one heartbeat per board per second, then kGraceMs for late replies; latencies are
/// measured from each send to the matching complete reply.
LoadResult RunLoad(std::vector<Board>& boards, int seconds);

/// Serves commands from commandFd until end of file, answering each on replyFd.
int RunBoards(int commandFd, int replyFd, int boardCount);

// ---------------------------------------------------------------------------------------------
// Parent side

/// The forked board simulator and its two pipes.
class BoardProcess {
public:
    BoardProcess() = default;
    ~BoardProcess();
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    /// Ignores SIGPIPE, raises the file limit and forks. Must run while the process is single
    /// threaded with no Qt object in existence. The child serves RunBoards and exits; only the
    /// parent returns (false when pipe or fork failed, reason printed).
    bool Start(int boardCount);

    bool Send(const Command& command);
    /// Blocks for the next reply (no event loop).
    bool Receive(Reply& reply);
    /// Waits for the next reply while the calling (main) thread keeps running its Qt event loop,
    /// so hand-overs to it are served meanwhile. False on timeout or a closed pipe.
    bool AwaitReply(Reply& reply, int timeoutMs);
    /// Send followed by Receive.
    bool Request(const Command& command, Reply& reply);

    /// Closes the command pipe (the simulator ends on end of file) and reaps the child; true when
    /// it exited normally with status 0.
    bool Finish();

private:
    pid_t m_pid = -1;
    int m_commandFd = -1;
    int m_replyFd = -1;
};

/// The floor: the least a server can do for these boards. One thread, one epoll, each readable
/// board read once (up to 512 bytes) and every heartbeat frame in the chunk answered at once.
class FloorServer {
public:
    ~FloorServer() { Stop(); }
    /// Listens on a free port of 127.0.0.1's machine; the port, -1 on failure.
    int Listen();
    void Start();
    int Accepted() const { return m_accepted.load(); }
    void Stop();

private:
    void Loop();

    platform::UniqueFd m_listen;
    platform::WakeEvent m_wake;
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

/// Runs the event loop of the calling (main) thread for a while.
void RunEvents(int milliseconds);

/// Polls condition until true or timeoutMs passed, running the event loop (runEvents) or sleeping
/// 20 ms in between.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, bool runEvents);

// ---------------------------------------------------------------------------------------------
// CPU sampling of the server side

/// The CPU clock of one thread of this process, readable from any thread while that thread lives.
class ThreadCpu {
public:
    /// The calling thread.
    static ThreadCpu Current();

    bool Valid() const { return m_valid; }
    pid_t Tid() const { return m_tid; }
    /// Nanoseconds of CPU time (pthread_getcpuclockid); -1 when invalid.
    std::int64_t Ns() const;
    /// User and system time from /proc/self/task/TID/stat, in clock ticks; false when unreadable.
    bool Ticks(long long& user, long long& system) const;

private:
    clockid_t m_clock{};
    pid_t m_tid = -1;
    bool m_valid = false;
};

struct CpuSample {
    std::int64_t wallNs = 0;
    std::int64_t cpuNs = 0;
    std::int64_t userUs = 0;
    std::int64_t systemUs = 0;
    long voluntarySwitches = 0;  // the whole process: every thread's waits that gave up the CPU
    long involuntarySwitches = 0;
    long long hostBusyTicks = -1;
    long long hostTotalTicks = -1;
    std::int64_t threadNs = -1;  // the thread given to SampleCpu, if any
    long long threadUserTicks = -1;
    long long threadSystemTicks = -1;
};

struct CpuWindow {
    double wallMs = 0;
    double percent = 0;  // the whole process, percent of one core
    double userMs = 0;
    double systemMs = 0;
    long voluntarySwitches = 0;
    long involuntarySwitches = 0;
    double hostPercent = -1;  // the whole machine, percent of one core (200% = two busy cores)
    double threadMs = -1;     // the sampled thread's CPU time; -1 when not sampled
    double threadUserMs = -1;
    double threadSystemMs = -1;
};

/// Process CPU time, rusage split, host ticks and, when thread is given, that thread's clocks.
CpuSample SampleCpu(const ThreadCpu* thread = nullptr);
CpuWindow Between(const CpuSample& a, const CpuSample& b);

/// Host CPU not accounted for by ours (percent of one core), never negative (0 when unknown).
double OtherActivity(const CpuWindow& window, double ours);

/// Threads of this process ("Threads:" of /proc/self/status).
int ThreadCount();

/// TcpExt ListenOverflows of the whole host: connections refused because an accept queue was full.
long ListenOverflows();

/// What the floor server cost for the boards' load, in the same run as the server measured.
struct FloorRun {
    CpuWindow load;
    LoadResult boards;
};

/// Connects the simulator's boards to a floor server, lets them settle for settleMs, runs their
/// load for loadSeconds while this process's CPU is sampled, and closes them; false with why.
bool MeasureFloor(BoardProcess& boards, int boardCount, int connectIntervalUs, int loadSeconds, int settleMs,
                  FloorRun& run, std::string& why);

}  // namespace boardload
