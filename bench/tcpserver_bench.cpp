// tcpserver_bench: simulated 4G lock boards against one CTCPSocket on loopback.
//
// The process forks before any thread or Qt object exists. The child simulates the boards
// (boardload: one thread, epoll over all sockets); the parent is the server owner
// (QCoreApplication and one CTCPSocket). By default it is served as the Ketterly console serves its
// boards: from the socket's own loop thread, which answers each heartbeat at once and queues every
// notification for the main thread, which takes them in batches (uikit::BatchedHandOver). With
// --event-loop it is served from the main thread's event loop and the heartbeats are answered there
// (as the stability test serves its board); with --threaded from the loop thread with each
// notification handed over to the main thread and answered there, waiting (uikit::HandOver).
// CPU-time deltas of the parent therefore measure the server side alone.
//
// Phases: connect all boards, idle for --idle-seconds, then --load-seconds of one heartbeat per board
// per second (staggered evenly over the second). The load phase is then repeated against the floor:
// a minimal single-thread epoll server that answers the heartbeats itself (no slots, no
// notifications, no hand-over), and both are printed side by side with their ratio. With --naive
// the idle phase is repeated against a deliberately naive thread-per-client server that polls every
// socket with a 5 ms timeout.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include "batchedhandover.h"
#include "boardload.h"
#include "handover.h"
#include "lockframe.h"
#include "socketutil.h"
#include "tcpsocket.h"

namespace {

using boardload::Between;
using boardload::BoardProcess;
using boardload::Command;
using boardload::CpuSample;
using boardload::CpuWindow;
using boardload::kConnectTimeoutMs;
using boardload::kGraceMs;
using boardload::kHeader;
using boardload::kHeartbeat;
using boardload::ListenOverflows;
using boardload::LoadResult;
using boardload::NowNs;
using boardload::Op;
using boardload::Reply;
using boardload::RunEvents;
using boardload::SampleCpu;
using boardload::ThreadCount;

// Also handed to MeasureFloor and slept in RunNaive, so the three servers get the same pause
// before they are measured.
constexpr int kSettleMs = 500;  // pause between connecting and measuring

// Targets printed beside the figures.
constexpr double kIdleCpuTarget = 1.0;
// The load limits count as met when the figure equals them (<=), while the idle limit has to be
// undercut (<). Targets and goals affect the printed verdicts but not the exit code.
constexpr double kLoadCpuTarget = 3.0;
constexpr std::uint32_t kP99TargetUs = 1000;
// Against the floor under the same load.
constexpr double kFloorCpuRatioGoal = 1.5;
constexpr double kFloorP99RatioGoal = 2.0;

struct Options {
    int boards = boardload::kDefaultBoards;
    // The defaults 10 and 20 are written out again in the PrintUsage text, so change both
    // together. ParseOptions keeps both values within 1..3600, so the later multiplication by 1000
    // reaches 3,600,000 at most and fits an int.
    int idleSeconds = 10;
    int loadSeconds = 20;
    int connectIntervalUs = boardload::kDefaultConnectIntervalUs;
    bool naive = false;
    enum class Serving { Batched, EventLoop, Threaded };
    Serving serving = Serving::Batched;
};

const char* ServingText(Options::Serving serving) {
    // Batched breaks out to the return after the switch, so every path returns a text. There is no
    // default label, which lets a compiler with switch warnings point out an enumerator added
    // later.
    switch (serving) {
    case Options::Serving::EventLoop:
        return "main thread's event loop, answered there";
    case Options::Serving::Threaded:
        return "own loop thread, each notification handed over to the main thread and answered there";
    case Options::Serving::Batched:
        break;
    }
    return "own loop thread answering at once, notifications to the main thread in batches";
}

void PrintUsage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--boards N] [--idle-seconds S] [--load-seconds S] [--connect-interval-us U]\n"
                 "       [--naive] [--event-loop | --threaded]\n"
                 "  --boards N        simulated boards and server slots (1..%d, default 500)\n"
                 "  --idle-seconds S  idle measurement with every board connected (default 10)\n"
                 "  --load-seconds S  heartbeat phase, one heartbeat per board per second (default 20)\n"
                 "  --connect-interval-us U  pause between board connects (default 2000; 0 = back to back)\n"
                 "  --naive           also measure idle CPU of a naive 5 ms polling server\n"
                 "  --event-loop      serve from the main thread's event loop and answer there\n"
                 "  --threaded        serve from the socket's own loop thread, answer on the main thread\n"
                 "                    (default: the loop thread answers, notifications go over in batches)\n",
                 program, CTCPSocket::kMaxSlots);
}

// Each argument is offered to the shared board option parser first, and what that does not
// recognise is matched here. If --event-loop and --threaded are both given, the later one wins. On
// false, options may already be partly changed; main then prints the usage text and exits.
bool ParseOptions(int argc, char** argv, Options& options) {
    boardload::BoardOptions boards;
    for (int i = 1; i < argc; ++i) {
        switch (boardload::ParseBoardOption(argc, argv, i, CTCPSocket::kMaxSlots, boards)) {
        // The continue applies to the for loop and moves on to the next argument, whereas the
        // break under NotMine leaves just the switch and falls through to the comparisons below.
        case boardload::ArgMatch::Taken:
            continue;
        case boardload::ArgMatch::Bad:
            return false;
        case boardload::ArgMatch::NotMine:
            break;
        }
        const std::string arg = argv[i];
        // A value option that stands last has no value, matches none of the branches and is
        // refused by the final else like an unknown argument.
        const bool hasValue = i + 1 < argc;
        if (arg == "--idle-seconds" && hasValue) {
            // The ++i consumes the value, so the loop does not look at it again as an option.
            if (!boardload::ParseInt(argv[++i], 1, 3600, options.idleSeconds))
                return false;
        } else if (arg == "--load-seconds" && hasValue) {
            if (!boardload::ParseInt(argv[++i], 1, 3600, options.loadSeconds))
                return false;
        } else if (arg == "--naive") {
            options.naive = true;
        } else if (arg == "--event-loop") {
            options.serving = Options::Serving::EventLoop;
        } else if (arg == "--threaded") {
            options.serving = Options::Serving::Threaded;
        } else {
            return false;
        }
    }
    // Overwrites both fields even when neither option was given, so the defaults that count after
    // parsing are those of BoardOptions, not the initialisers in Options.
    options.boards = boards.boards;
    options.connectIntervalUs = boards.connectIntervalUs;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Server side (parent process)

struct ServerCounters {
    // These are plain integers without a lock, so each instance must be written by one thread at a
    // time. That is why batched serving uses two instances, which are merged once the server has
    // stopped.
    std::uint64_t heartbeats = 0;
    std::uint64_t replies = 0;
    std::uint64_t sendFailures = 0;
    std::uint64_t badSlots = 0;
    std::uint64_t linkConnects = 0;
    std::uint64_t linkDisconnects = 0;
    std::uint64_t connectsNotYetInUse = 0;  // connect notifications whose slot cannot be sent to yet
    std::uint64_t handedOver = 0;           // heartbeats whose notification reached the main thread
};

// The slot number sits in bytes 16..18 of a data notification, right-aligned in three columns.
int ParseSlot(const char* columns) {
    // Three columns give at most 999, so the sum cannot overflow. "  7" gives 7 and " 42" gives
    // 42; "4 2" and three blanks give -1.
    int slot = 0;
    bool digits = false;
    for (int i = 0; i < 3; ++i) {
        const char c = columns[i];
        // Blanks are accepted as padding before the first digit; one after a digit reaches the
        // range check below and makes the field invalid.
        if (c == ' ' && !digits)
            continue;
        if (c < '0' || c > '9')
            return -1;
        slot = slot * 10 + (c - '0');
        digits = true;
    }
    return digits ? slot : -1;
}

// Handler of one data notification: answer every heartbeat frame in the chunk (or only count them).
void HandleData(CTCPSocket& server, const char* buffer, int length, ServerCounters& counters, bool answer = true) {
    // Must come before the header is read. It also keeps the subtraction below from going
    // negative, which the cast to size_t would turn into a huge chunk size.
    if (length < CTCPSocket::kDataHeaderSize)
        return;
    const int slot = ParseSlot(buffer + 16);
    if (slot < 0) {
        ++counters.badSlots;
        return;
    }
    const auto* chunk = reinterpret_cast<const std::uint8_t*>(buffer + CTCPSocket::kDataHeaderSize);
    const auto size = static_cast<std::size_t>(length - CTCPSocket::kDataHeaderSize);
    // One chunk can hold several frames, and a return inside the lambda ends the work on that
    // frame alone. The frame type is byte 6, so a frame needs at least 7 bytes before it may be
    // compared.
    lockproto::WalkFrames(chunk, size, kHeader, [&](const std::uint8_t* frame, std::size_t frameLength) {
        if (frameLength <= 6 || frame[6] != kHeartbeat)
            return;
        // In batched serving the loop thread has already answered this heartbeat. The main thread
        // just counts its arrival, otherwise the board would get two replies.
        if (!answer) {
            ++counters.handedOver;
            return;
        }
        ++counters.heartbeats;
        const auto reply = lockproto::BuildServerReply(kHeader, kHeartbeat);
        // A failed send is counted and not retried, so within one set of counters heartbeats
        // equals replies plus sendFailures.
        if (server.Send(slot, reply.data(), reply.size()))
            ++counters.replies;
        else
            ++counters.sendFailures;
    });
}

// A link notification carries 'C' or 'D' in byte 16 and the slot in the three columns after it,
// one byte further on than in a data notification: "C 12" from byte 16 means slot 12 connected. In
// batched serving this runs when the main thread takes the batch, so IsInUse is asked some time
// after the connect itself.
void HandleLink(const CTCPSocket& server, const char* buffer, int length, ServerCounters& counters) {
    if (length < CTCPSocket::kLinkNotificationSize)
        return;
    if (buffer[16] == 'C') {
        ++counters.linkConnects;
        // An owner greeting a new board would send to this slot right here.
        if (!server.IsInUse(ParseSlot(buffer + 17)))
            ++counters.connectsNotYetInUse;
    } else if (buffer[16] == 'D') {
        ++counters.linkDisconnects;
    }
}


// A deliberately naive server: one thread per client that polls its socket with a 5 ms timeout.
class NaiveServer {
public:
    // Covers the early returns in RunNaive, since destroying a std::thread that is still joinable
    // terminates the process. After an explicit Stop nothing is left to join or close, so the
    // second call does nothing.
    ~NaiveServer() { Stop(); }

    // Returns the port, or -1 on failure. A failed socket() needs no check of its own because bind
    // then fails on the invalid descriptor. After a failed bind or listen the descriptor stays
    // open until Stop closes it.
    int Listen() {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, which is read back from the bound socket below
        // and passed on to the boards.
        addr.sin_port = 0;
        if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_listenFd, SOMAXCONN) != 0)
            return -1;
        return platform::LocalPort(m_listenFd);
    }

    // Needs a successful Listen first. The accept thread ends after the expected number of
    // clients, or earlier when accept fails or m_stop is set. The count is captured by value
    // because the parameter is gone once Start returns.
    void Start(int expected) {
        m_acceptThread = std::thread([this, expected] {
            for (int i = 0; i < expected && !m_stop.load(); ++i) {
                const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    break;
                // The new thread takes over the descriptor and closes it when its loop ends. The
                // counter is raised afterwards, so once Accepted() reaches N, N client threads
                // have been created.
                m_clients.emplace_back([this, fd] { ClientLoop(fd); });
                ++m_accepted;
            }
        });
    }

    int Accepted() const { return m_accepted.load(); }

    // The order matters. The flag goes first so that woken threads see it, then shutdown releases
    // a blocked accept. The listening descriptor is closed after the joins, because closing it
    // earlier could let its number be reused while the accept thread still works with it.
    void Stop() {
        m_stop = true;
        if (m_listenFd >= 0)
            ::shutdown(m_listenFd, SHUT_RDWR);  // wakes a blocked accept
        if (m_acceptThread.joinable())
            m_acceptThread.join();
        // With the accept thread joined the vector can no longer grow, so it may be walked without
        // a lock. Each client thread notices the flag at its next poll timeout, within about 5 ms.
        for (auto& client : m_clients)
            client.join();
        m_clients.clear();
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        m_listenFd = -1;
    }

private:
    void ClientLoop(int fd) {
        char buffer[512];
        while (!m_stop.load()) {
            pollfd p{fd, POLLIN, 0};
            // recv runs only when poll reports something, so it does not block on an idle socket.
            // A timeout goes round again; 0 (peer closed) or an error from recv ends the loop. An
            // idle client thus wakes about 200 times a second, and 500 of them make about 100,000
            // wake-ups.
            if (::poll(&p, 1, 5) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0)
                break;
        }
        ::close(fd);
    }

    int m_listenFd = -1;
    // Set by the thread that calls Stop and read by the accept thread and the client threads,
    // hence atomic.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_acceptThread;
    std::vector<std::thread> m_clients;  // touched by the accept thread, then by Stop after joining it
};

// Filled phase by phase. After a failure the fields of completed phases keep their values, and
// PrintReport chooses its lines by ok, connected, floorRan and naiveRan.
struct Report {
    bool ok = true;
    std::string failure;
    int connected = 0;
    double connectMs = 0;
    double acceptedMs = 0;
    // Stays -1 when the overflow counter could not be read before connecting, and is printed that
    // way.
    long listenOverflows = -1;
    int threadsAtIdle = 0;
    double teardownMs = 0;
    CpuWindow idle;
    CpuWindow load;
    LoadResult boards;
    ServerCounters server;
    bool floorRan = false;
    CpuWindow floorLoad;
    LoadResult floorBoards;
    bool naiveRan = false;
    int naiveConnected = 0;
    CpuWindow naiveIdle;
};

// Returns false so that a phase can record its reason and leave in one statement. A failure in the
// floor or naive phase also clears ok, which drops the load lines from the report and makes the
// exit code 1.
bool Fail(Report& report, const std::string& why) {
    report.ok = false;
    report.failure = why;
    return false;
}

// runEvents is true for CTCPSocket, whose connections and notifications may depend on the main
// thread's event loop, and false for the naive server, which accepts on a thread of its own.
bool WaitConnected(const std::function<int()>& connected, int expected, bool runEvents) {
    return boardload::WaitUntil([&] { return connected() >= expected; }, kConnectTimeoutMs, runEvents);
}

// Runs the connect, idle and load phases in that order on one set of connections. Every return
// after a successful Start goes through finish first, which stops the server and completes the
// counters. The callbacks refer to locals of this function, so the server has to be stopped before
// it returns.
bool RunCtcpSocket(const Options& options, BoardProcess& boards, Report& report) {
    uikit::HandOver handOver;  // declared first: outlives the server and its threads
    ServerCounters& counters = report.server;
    CTCPSocket server(options.boards);
    if (!server.Listen(0))
        return Fail(report, "Listen failed, error " + std::to_string(server.LastError()));

    // Batched: the loop thread answers (its own counters), the main thread counts what reaches it.
    uikit::BatchedHandOver queue(100, 1 << 20);
    // Written by the loop thread while the main thread writes counters; a shared instance would be
    // a data race.
    ServerCounters loopCounters;
    // The kind is the number given to Push in the callbacks below: 0 for link, 1 for data. Both
    // sides have to agree on it.
    queue.SetHandler([&](int kind, const char* buffer, int length) {
        if (kind == 0)
            HandleLink(server, buffer, length, counters);
        else
            HandleData(server, buffer, length, counters, false);
    });
    const bool batched = options.serving == Options::Serving::Batched;
    auto linkCallback = [&](const char* buffer, int length, void*) {
        if (batched)
            queue.Push(0, buffer, length);
        else
            handOver.Deliver([&] { HandleLink(server, buffer, length, counters); });
    };
    auto dataCallback = [&](const char* buffer, int length, void*) {
        if (batched) {
            queue.Push(1, buffer, length);
            HandleData(server, buffer, length, loopCounters);
        } else {
            // The lambda refers to the callback's own parameters, which works because the callback
            // waits in Deliver until the main thread has run it.
            handOver.Deliver([&] { HandleData(server, buffer, length, counters); });
        }
    };
    // Batched and Threaded both run on the socket's own thread; they differ in who answers, which
    // the callbacks decide.
    const auto serving = options.serving == Options::Serving::EventLoop ? CTCPSocket::Serving::CallerEventLoop
                                                                         : CTCPSocket::Serving::OwnThread;
    if (!server.Start(linkCallback, dataCallback, nullptr, serving))
        return Fail(report, "Start failed, error " + std::to_string(server.LastError()));

    // Drain comes after Stop so that notifications pushed up to the last moment are still counted.
    // The loop thread's counters are also read after Stop, when that thread no longer writes them.
    const auto finish = [&] {
        handOver.Close();
        queue.Close();
        server.Stop();
        queue.Drain();
        // When batched, the main thread ran HandleData with answer off, so its own heartbeats,
        // replies and sendFailures are still 0 and can simply be replaced.
        if (batched) {
            counters.heartbeats = loopCounters.heartbeats;
            counters.replies = loopCounters.replies;
            counters.sendFailures = loopCounters.sendFailures;
            counters.badSlots += loopCounters.badSlots;
        } else {
            // HandleData does not touch handedOver when it answers, so the figure is filled in
            // here to give the report the same meaning in all modes.
            counters.handedOver = counters.heartbeats;  // answered on the main thread itself
        }
    };

    Command command;
    command.op = Op::Connect;
    command.port = server.Port();
    command.intervalUs = options.connectIntervalUs;
    Reply reply;
    const long overflowsBefore = ListenOverflows();
    const std::int64_t connectStart = NowNs();
    if (!boards.Send(command) || !boards.AwaitReply(reply, kConnectTimeoutMs)) {
        finish();
        return Fail(report, "board simulator did not answer the connect request");
    }
    report.connected = reply.connected;
    report.connectMs = reply.connectMs;
    if (reply.connected != options.boards) {
        finish();
        return Fail(report, "boards connected " + std::to_string(reply.connected) + "/" +
                                std::to_string(options.boards) + ", error " + std::to_string(reply.error));
    }
    // A TCP connect can complete from the listen backlog before the server has accepted it, so the
    // boards' own count does not prove that the server has them all. The idle measurement must not
    // start before it does.
    if (!WaitConnected([&] { return server.ConnectedCount(); }, options.boards, true)) {
        finish();
        return Fail(report, "server accepted only " + std::to_string(server.ConnectedCount()) + " boards");
    }
    report.acceptedMs = static_cast<double>(NowNs() - connectStart) / 1e6;
    // Differences are taken because the counter may already be above zero when the run begins.
    if (overflowsBefore >= 0)
        report.listenOverflows = ListenOverflows() - overflowsBefore;
    // Events are processed instead of sleeping, because the main thread has work in every serving
    // mode: serving the sockets, running handed-over calls or taking batches.
    RunEvents(kSettleMs);
    report.threadsAtIdle = ThreadCount();

    // Idle: every board connected, nothing sent.
    const CpuSample idleStart = SampleCpu();
    RunEvents(options.idleSeconds * 1000);
    report.idle = Between(idleStart, SampleCpu());

    // Load: the boards send heartbeats; the main thread answers them.
    command.op = Op::Load;
    // The command object is reused, so port and intervalUs still hold the values of the connect
    // request.
    command.seconds = options.loadSeconds;
    if (!boards.Send(command)) {
        finish();
        return Fail(report, "board simulator gone before the load phase");
    }
    // Sampled after the command is sent and closed before waiting for the result, so neither the
    // request nor the wait for stragglers counts as load. The boards get kGraceMs plus 30 seconds
    // beyond the window to report.
    const CpuSample loadStart = SampleCpu();
    RunEvents(options.loadSeconds * 1000);
    report.load = Between(loadStart, SampleCpu());
    if (!boards.AwaitReply(reply, kGraceMs + 30'000)) {
        finish();
        return Fail(report, "board simulator did not report the load phase");
    }
    report.boards = reply.load;

    // Tear down as an owner must: close the hand-over first so no worker waits on this thread.
    const std::int64_t teardownStart = NowNs();
    finish();
    report.teardownMs = static_cast<double>(NowNs() - teardownStart) / 1e6;
    return true;
}

// The report is touched only after the measurement succeeds, apart from the failure text, so
// floorRan guarantees that both floor fields are filled.
bool RunFloor(const Options& options, BoardProcess& boards, Report& report) {
    boardload::FloorRun run;
    std::string why;
    if (!boardload::MeasureFloor(boards, options.boards, options.connectIntervalUs, options.loadSeconds, kSettleMs,
                                 run, why))
        return Fail(report, why);
    report.floorLoad = run.load;
    report.floorBoards = run.boards;
    report.floorRan = true;
    return true;
}

// Uses plain sleeps instead of RunEvents, since the CTCPSocket is gone by now and the naive server
// has its own threads. The window is as long as the idle phase of CTCPSocket, which keeps the two
// CPU figures comparable.
bool RunNaive(const Options& options, BoardProcess& boards, Report& report) {
    NaiveServer naive;
    const int port = naive.Listen();
    if (port <= 0)
        return Fail(report, "naive server could not listen");
    naive.Start(options.boards);
    Command command;
    command.op = Op::Connect;
    command.port = port;
    command.intervalUs = options.connectIntervalUs;
    Reply reply;
    if (!boards.Request(command, reply))
        return Fail(report, "board simulator did not answer the naive connect request");
    report.naiveConnected = reply.connected;
    if (!WaitConnected([&] { return naive.Accepted(); }, options.boards, false))
        return Fail(report, "naive server accepted only " + std::to_string(naive.Accepted()) + " boards");
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    const CpuSample start = SampleCpu();
    std::this_thread::sleep_for(std::chrono::seconds(options.idleSeconds));
    report.naiveIdle = Between(start, SampleCpu());
    // Set once the figure exists, so PrintReport leaves out the naive line if an earlier step
    // failed.
    report.naiveRan = true;
    naive.Stop();
    command.op = Op::CloseAll;
    boards.Request(command, reply);
    return true;
}

const char* Verdict(bool met) {
    return met ? "met" : "MISSED";
}

void PrintReport(const Options& options, const Report& report) {
    std::printf("\n== tcpserver_bench: %d boards on one CTCPSocket (%s), 127.0.0.1, %u cores ==\n", options.boards,
                ServingText(options.serving), std::thread::hardware_concurrency());
    if (!report.ok)
        std::printf("FAILED: %s\n", report.failure.c_str());
    if (report.connected > 0)
        std::printf("connect: %d/%d boards, one every %d us: connected in %.0f ms, all accepted after %.0f ms, "
                    "listen_overflows=%ld, server threads=%d\n",
                    report.connected, options.boards, options.connectIntervalUs, report.connectMs,
                    report.acceptedMs, report.listenOverflows, report.threadsAtIdle);
    // Also printed when a later phase failed, provided an idle figure above zero had been measured
    // by then.
    if (report.ok || report.idle.percent > 0) {
        std::printf("boards=%d idle_cpu=%.2f%% (target < %.0f%%) [%s] idle_window=%ds user=%.1fms sys=%.1fms\n",
                    options.boards, report.idle.percent, kIdleCpuTarget,
                    Verdict(report.idle.percent < kIdleCpuTarget), options.idleSeconds, report.idle.userMs,
                    report.idle.systemMs);
    }
    if (report.ok) {
        const auto& b = report.boards;
        // The counts are unsigned, so a surplus of replies would wrap round to a huge number; it
        // is shown as 0 instead. 10000 sent and 9998 received gives 2 lost.
        const std::uint64_t lost = b.sent >= b.received ? b.sent - b.received : 0;
        std::printf("load: heartbeats=%" PRIu64 " replies=%" PRIu64 " lost=%" PRIu64
                    " p50=%uus p99=%uus max=%uus server_cpu=%.2f%% (targets: p99 <= %uus, cpu <= %.0f%%, "
                    "lost 0) [p99 %s, cpu %s, lost %s]\n",
                    b.sent, b.received, lost, b.p50Us, b.p99Us, b.maxUs, report.load.percent, kP99TargetUs,
                    kLoadCpuTarget, Verdict(b.p99Us <= kP99TargetUs), Verdict(report.load.percent <= kLoadCpuTarget),
                    Verdict(lost == 0));
        const auto& s = report.server;
        std::printf("detail: load_window=%ds user=%.1fms sys=%.1fms; server saw heartbeats=%" PRIu64
                    " replied=%" PRIu64 " send_failures=%" PRIu64 " bad_slot=%" PRIu64 " reached_main_thread=%" PRIu64
                    "; boards bad_replies=%" PRIu64
                    " send_failures=%" PRIu64 " disconnects=%" PRIu64 "; link C=%" PRIu64 " (slot not yet in use: %" PRIu64
                    ") D=%" PRIu64 "; Close+Stop %.0f ms\n",
                    options.loadSeconds, report.load.userMs, report.load.systemMs, s.heartbeats, s.replies,
                    s.sendFailures, s.badSlots, s.handedOver, b.badReplies, b.sendFailures, b.disconnects, s.linkConnects,
                    s.connectsNotYetInUse, s.linkDisconnects, report.teardownMs);
    }
    if (report.ok) {
        // The second argument is the CPU share the benchmark accounts for itself: the server alone
        // while idle, server plus boards process under load. What remains above 5% in either
        // window triggers the warning.
        const auto other = boardload::OtherActivity;
        std::printf("host: busy during idle window=%.1f%%, during load window=%.1f%% of one core "
                    "(boards process %.1f%%); other activity ~%.1f%% / ~%.1f%%%s\n",
                    report.idle.hostPercent, report.load.hostPercent, report.boards.cpuPercent,
                    other(report.idle, report.idle.percent),
                    other(report.load, report.load.percent + report.boards.cpuPercent),
                    other(report.idle, report.idle.percent) > 5 ||
                            other(report.load, report.load.percent + report.boards.cpuPercent) > 5
                        ? "  WARNING: machine not quiet, figures disturbed"
                        : "");
    }
    if (report.floorRan) {
        const auto& f = report.floorBoards;
        // A floor figure of 0 yields ratio 0 instead of a division by zero. With 2.4% against 2.0%
        // the CPU ratio is 1.20x and meets the goal of 1.5; a p99 of 300 us against 100 us is
        // 3.00x and misses the goal of 2.0.
        const double cpuRatio = report.floorLoad.percent > 0 ? report.load.percent / report.floorLoad.percent : 0;
        const double p99Ratio = f.p99Us > 0 ? static_cast<double>(report.boards.p99Us) / f.p99Us : 0;
        // Thread wake-ups per answered heartbeat: independent of how busy the machine is.
        const auto perReply = [](long switches, std::uint64_t replies) {
            return replies > 0 ? static_cast<double>(switches) / static_cast<double>(replies) : 0.0;
        };
        std::printf("%-8s %12s %10s %10s %10s %10s %12s %12s\n", "", "server_cpu", "p50", "p99", "max", "replies",
                    "vol_sw/reply", "invol_sw");
        std::printf("%-8s %11.2f%% %8uus %8uus %8uus %10" PRIu64 " %12.2f %12ld\n", "project", report.load.percent,
                    report.boards.p50Us, report.boards.p99Us, report.boards.maxUs, report.boards.received,
                    perReply(report.load.voluntarySwitches, report.boards.received), report.load.involuntarySwitches);
        std::printf("%-8s %11.2f%% %8uus %8uus %8uus %10" PRIu64 " %12.2f %12ld\n", "floor", report.floorLoad.percent,
                    f.p50Us, f.p99Us, f.maxUs, f.received, perReply(report.floorLoad.voluntarySwitches, f.received),
                    report.floorLoad.involuntarySwitches);
        std::printf("ratio: cpu %.2fx (goal <= %.1fx) [%s], p99 %.2fx (goal <= %.1fx) [%s]; floor = one thread, "
                    "epoll, replies sent from the loop\n",
                    cpuRatio, kFloorCpuRatioGoal, Verdict(cpuRatio <= kFloorCpuRatioGoal), p99Ratio,
                    kFloorP99RatioGoal, Verdict(p99Ratio <= kFloorP99RatioGoal));
    }
    if (report.naiveRan) {
        const double base = report.idle.percent;
        char ratio[64];
        // An idle figure below 0.005% would print as 0.00% and blow up the ratio, so 0.005 serves
        // as the divisor and the result is given as a lower bound. Naive 12% against 0.5% prints
        // "24x"; against 0.001% it prints "> 2400x".
        if (base >= 0.005)
            std::snprintf(ratio, sizeof ratio, "%.0fx", report.naiveIdle.percent / base);
        else
            std::snprintf(ratio, sizeof ratio, "> %.0fx", report.naiveIdle.percent / 0.005);
        std::printf("naive_idle_cpu=%.2f%% vs idle_cpu=%.2f%% (ratio %s; naive = thread per client, poll 5 ms; "
                    "%d boards)\n",
                    report.naiveIdle.percent, base, ratio, report.naiveConnected);
    }
    std::fflush(stdout);
}

// Each phase runs only if the one before it succeeded, and the naive phase only on request. The
// boards are told to close their connections before the floor run connects them again. The report
// is printed in either case, so a failed run still shows its reason.
int RunServer(const Options& options, int argc, char** argv, BoardProcess& boards) {
    QCoreApplication app(argc, argv);
    Report report;
    if (RunCtcpSocket(options, boards, report)) {
        Command command;
        command.op = Op::CloseAll;
        Reply reply;
        boards.Request(command, reply);
        if (RunFloor(options, boards, report) && options.naive)
            RunNaive(options, boards, report);
    }
    PrintReport(options, report);
    return report.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage(argv[0]);
        return 2;
    }
    // Everything up to the fork runs single-threaded, with no Qt object in existence.
    BoardProcess boards;
    // fork copies the calling thread alone, so a lock held by any other thread would stay locked
    // in the child. Nothing that starts threads may be moved above this call.
    if (!boards.Start(options.boards))
        return 1;
    const int code = RunServer(options, argc, argv, boards);
    // Reached after a failed run too, so the child is finished either way. Its abnormal end turns
    // a 0 into 1 but does not replace an error code that is already set.
    if (!boards.Finish()) {
        std::fprintf(stderr, "board simulator ended abnormally\n");
        return code != 0 ? code : 1;
    }
    return code;
}
