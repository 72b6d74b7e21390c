/*
 * Simulates many boards against one TCP server over loopback and measures what the load costs. The
 * parent forks a child and sends it fixed-size commands over one pipe; the child connects its
 * sockets, runs the heartbeat load on a single epoll thread and answers every command with one
 * reply on a second pipe. Keeping the boards in their own process leaves their CPU time out of the
 * parent's process clocks, which are sampled before and after a load and turned into rates. A
 * minimal epoll server can take the place of the measured one, to show the least such a load
 * costs. The fork has to come first, then connect, load and close, with one reply read for each
 * command sent.
 */
#include "boardload.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include "openfilelimit.h"
#include "socketutil.h"

namespace boardload {

// ---------------------------------------------------------------------------------------------
// Options

bool ParseInt(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    // strtol reports overflow only through errno and leaves it alone on success, so a value left
    // by an earlier call has to be cleared first.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // end == text catches text without digits, and *end catches a tail as in "12x". The range is
    // tested on the long, before the cast to int could cut it, and out keeps its old value on
    // failure.
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return false;
    out = static_cast<int>(value);
    return true;
}

// An option name in last place has no value to take and comes back as NotMine, so the caller
// decides what to do with it. i moves only when a value was there to read.
ArgMatch ParseBoardOption(int argc, char** argv, int& i, int maxBoards, BoardOptions& options) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--boards" && hasValue)
        return ParseInt(argv[++i], 1, maxBoards, options.boards) ? ArgMatch::Taken : ArgMatch::Bad;
    if (arg == "--connect-interval-us" && hasValue)
        return ParseInt(argv[++i], 0, 1'000'000, options.connectIntervalUs) ? ArgMatch::Taken : ArgMatch::Bad;
    return ArgMatch::NotMine;
}

// ---------------------------------------------------------------------------------------------
// System helpers

std::int64_t NowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * kSecondNs + ts.tv_nsec;
}

// write may take only part of the data, so the loop goes on from where it stopped; a signal that
// interrupts the call is no failure. When the reading end is gone this returns false rather than
// killing the process, provided SIGPIPE is ignored, as Start arranges before the fork.
bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Fills the whole buffer or returns false. End of file counts as failure even after some bytes, so
// a caller never acts on half a struct; RunBoards relies on this to end its loop when the parent
// closes the command pipe.
bool ReadAll(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::uint32_t Percentile(const std::vector<std::uint32_t>& sorted, double fraction) {
    if (sorted.empty())
        return 0;
    // Nearest rank.
    auto rank = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size()) + 0.999999);
    // The sum above rounds up when cut to an integer: 0.50 of 5 values gives 3.499999, rank 3, the
    // middle one, while 0.99 of 500 gives 495.999999, rank 495. The clamp keeps rank - 1 within
    // the vector for fractions at or beyond either end.
    rank = std::clamp<std::size_t>(rank, 1, sorted.size());
    return sorted[rank - 1];
}

// ---------------------------------------------------------------------------------------------
// Board side

lockproto::Bytes HeartbeatFrame() {
    return lockproto::BuildLockFrame(kHeader, kBoardAddress, kHeartbeat, &kBoardAddress, 1);
}

// RunLoad compares each answer with these bytes and uses their length to cut the stream into
// replies, so the server under test must answer with exactly this frame.
lockproto::Bytes ExpectedReply() {
    return lockproto::BuildServerReply(kHeader, kHeartbeat);
}

// The one place where board sockets are closed. Boards that RunLoad marked as not alive still hold
// their descriptor until then.
void CloseBoards(std::vector<Board>& boards) {
    for (auto& board : boards)
        if (board.fd >= 0)
            ::close(board.fd);
    boards.clear();
}

// Drops the boards of an earlier connect first, then stops at the first failure: reply.error holds
// its cause and reply.connected how many boards were made before it. Those stay open, so the
// caller must compare the count with what it asked for.
Reply ConnectBoards(std::vector<Board>& boards, int count, int port, int intervalUs) {
    Reply reply;
    reply.op = Op::Connect;
    CloseBoards(boards);
    const std::int64_t start = NowNs();
    for (int i = 0; i < count; ++i) {
        // No pause before the first board. With 500 boards and 2000 us the 499 pauses alone make
        // connectMs at least 998.
        if (i > 0 && intervalUs > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(intervalUs));
        int error = 0;
        platform::UniqueFd fd = platform::ConnectTcp4("127.0.0.1", static_cast<std::uint16_t>(port), error);
        if (!fd.Valid()) {
            reply.error = error;
            break;
        }
        const int on = 1;
        ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) | O_NONBLOCK);
        // Release hands the descriptor over to the plain int in Board, so from here on CloseBoards
        // has to close it.
        Board board;
        board.fd = fd.Release();
        board.alive = true;
        boards.push_back(std::move(board));
    }
    reply.connected = static_cast<int>(boards.size());
    reply.connectMs = static_cast<double>(NowNs() - start) / 1e6;
    return reply;
}

namespace {

// Arms the timer for one expiry at an absolute monotonic time, the clock NowNs reads; it_interval
// stays zero, so RunLoad has to arm it again each time. A time already past fires at once, so a
// late caller loses no heartbeat. 2'500'000'000 becomes 2 s and 500'000'000 ns.
void ArmTimer(int timerFd, std::int64_t atNs) {
    itimerspec due{};
    due.it_value.tv_sec = atNs / kSecondNs;
    due.it_value.tv_nsec = atNs % kSecondNs;
    ::timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &due, nullptr);
}

}  // namespace

LoadResult RunLoad(std::vector<Board>& boards, int seconds) {
    LoadResult result;
    const auto heartbeat = HeartbeatFrame();
    const auto expected = ExpectedReply();
    const std::size_t replySize = expected.size();
    const auto count = static_cast<std::int64_t>(boards.size());
    // dueAt divides by count, so an empty set of boards has to leave here, with an all-zero
    // result.
    if (count == 0)
        return result;

    const int epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    const int timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    // Board events carry their index in the vector, which can never reach this value, so one
    // 64-bit field tells the timer and the boards apart.
    const std::uint64_t timerTag = UINT64_MAX;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = timerTag;
    ::epoll_ctl(epollFd, EPOLL_CTL_ADD, timerFd, &ev);
    for (std::size_t i = 0; i < boards.size(); ++i) {
        if (!boards[i].alive)
            continue;
        // Send times left unanswered by an earlier load would otherwise be paired with replies of
        // this one and give far too long latencies.
        boards[i].outstanding.clear();
        boards[i].rx.clear();
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.u64 = i;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, boards[i].fd, &ev);
    }

    std::vector<std::uint32_t> latencies;
    latencies.reserve(static_cast<std::size_t>(count * seconds));

    // Heartbeat k of board i is due at start + i/count s + k s: evenly spread over every second.
    const std::int64_t start = NowNs() + 10'000'000;
    // count is 64 bits wide, so this product and the times below are computed without int
    // overflow.
    const std::int64_t total = count * seconds;
    const std::int64_t finish = start + seconds * kSecondNs + kGraceMs * 1'000'000LL;
    // Due times never decrease with the index, so a single counter walks through the schedule.
    // With 500 boards, index 750 is board 250 in round 1: 250 * 1 s / 500 = 0.5 s, plus 1 s, gives
    // start + 1.5 s. Multiplying before dividing keeps the fraction of a second.
    const auto dueAt = [&](std::int64_t index) {
        return start + (index % count) * kSecondNs / count + (index / count) * kSecondNs;
    };
    std::int64_t next = 0;
    ArmTimer(timerFd, dueAt(0));

    // Takes the board out of epoll, since a level-triggered hang-up would wake the loop again and
    // again. The entry stays in the vector, because the event tags and next % count are positions
    // in it. The alive test keeps one board from being counted twice.
    const auto dropBoard = [&](Board& board) {
        if (!board.alive)
            return;
        board.alive = false;
        ++result.disconnects;
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, board.fd, nullptr);
    };

    // The CPU clock and the wall clock start together here, after the setup, so cpuPercent covers
    // just the loop.
    timespec cpu0{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    const std::int64_t wall0 = NowNs();
    std::uint8_t buffer[4096];
    epoll_event events[64];
    bool done = false;
    while (!done) {
        // No timeout is needed, as the timer is always armed for the next heartbeat or for the end
        // of the grace period.
        const int ready = ::epoll_wait(epollFd, events, 64, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int e = 0; e < ready; ++e) {
            if (events[e].data.u64 == timerTag) {
                std::uint64_t expirations = 0;
                // The read clears the expiry; without it the timer would stay readable and the
                // loop would spin. The count does not matter, as the clock decides what is due.
                [[maybe_unused]] const auto got = ::read(timerFd, &expirations, sizeof expirations);
                const std::int64_t now = NowNs();
                // Sends everything that is due, so a late wake-up catches up in one go. A
                // heartbeat of a dropped board still uses up its slot and counts as a send
                // failure, which keeps sent + sendFailures equal to total at the end.
                while (next < total && dueAt(next) <= now) {
                    Board& board = boards[static_cast<std::size_t>(next % count)];
                    ++next;
                    if (!board.alive) {
                        ++result.sendFailures;
                        continue;
                    }
                    // Taken right before the send, not from the schedule, so a delay of the
                    // simulator itself does not count as server latency.
                    const std::int64_t sentAt = NowNs();
                    const ssize_t n = ::send(board.fd, heartbeat.data(), heartbeat.size(), MSG_NOSIGNAL);
                    // Only a frame taken whole by the socket gets an entry in outstanding, as only
                    // that one can be answered.
                    if (n == static_cast<ssize_t>(heartbeat.size())) {
                        board.outstanding.push_back(sentAt);
                        ++result.sent;
                    } else {
                        ++result.sendFailures;
                    }
                }
                // While heartbeats remain the timer goes to the next one; after the last it is set
                // to finish, and the wake-up at or after finish ends the loop. Replies are still
                // read in between.
                if (next < total)
                    ArmTimer(timerFd, dueAt(next));
                else if (now >= finish)
                    done = true;
                else
                    ArmTimer(timerFd, finish);
                continue;
            }
            Board& board = boards[static_cast<std::size_t>(events[e].data.u64)];
            // Reads until the socket is empty. Zero bytes mean the server closed the connection,
            // and like any error other than the two above it drops the board.
            for (;;) {
                const ssize_t n = ::recv(board.fd, buffer, sizeof buffer, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                if (n <= 0) {
                    dropBoard(board);
                    break;
                }
                // One arrival time serves all replies in this chunk, as they became readable to
                // this thread together.
                const std::int64_t now = NowNs();
                board.rx.insert(board.rx.end(), buffer, buffer + n);
                std::size_t used = 0;
                // A read may end inside a reply or hold several. With two and a half replies in
                // rx, two are taken, and the half waits at the front for the next read.
                while (board.rx.size() - used >= replySize) {
                    const bool good = std::equal(expected.begin(), expected.end(), board.rx.begin() + used);
                    used += replySize;
                    // A reply with wrong bytes, or one that no heartbeat waits for, is counted but
                    // leaves outstanding as it is.
                    if (board.outstanding.empty() || !good) {
                        ++result.badReplies;
                        continue;
                    }
                    // TCP keeps the order, so the oldest send time belongs to this reply. The
                    // difference goes from nanoseconds to whole microseconds.
                    latencies.push_back(static_cast<std::uint32_t>((now - board.outstanding.front()) / 1000));
                    board.outstanding.pop_front();
                    ++result.received;
                }
                board.rx.erase(board.rx.begin(), board.rx.begin() + static_cast<std::ptrdiff_t>(used));
            }
        }
    }
    timespec cpu1{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    const double cpuNs = static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) * 1e9 + static_cast<double>(cpu1.tv_nsec - cpu0.tv_nsec);
    result.cpuPercent = 100.0 * cpuNs / static_cast<double>(NowNs() - wall0);
    ::close(timerFd);
    ::close(epollFd);

    // Percentile expects sorted values, and the sort also puts the maximum at the back.
    std::sort(latencies.begin(), latencies.end());
    result.p50Us = Percentile(latencies, 0.50);
    result.p99Us = Percentile(latencies, 0.99);
    result.maxUs = latencies.empty() ? 0 : latencies.back();
    return result;
}

// Main loop of the child. It handles one command at a time, so a command sent during a load waits
// in the pipe until that load is over. It ends when the command pipe closes or a reply can't be
// written.
int RunBoards(int commandFd, int replyFd, int boardCount) {
    std::vector<Board> boards;
    boards.reserve(static_cast<std::size_t>(boardCount));
    Command command;
    while (ReadAll(commandFd, &command, sizeof command)) {
        Reply reply;
        reply.op = command.op;
        switch (command.op) {
        case Op::Connect:
            // ConnectBoards builds a whole new reply, so it sets op itself.
            reply = ConnectBoards(boards, boardCount, command.port, command.intervalUs);
            break;
        case Op::Load:
            reply.load = RunLoad(boards, command.seconds);
            break;
        case Op::CloseAll:
            CloseBoards(boards);
            break;
        }
        if (!WriteAll(replyFd, &reply, sizeof reply))
            break;
    }
    CloseBoards(boards);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Parent side

BoardProcess::~BoardProcess() {
    Finish();
}

bool BoardProcess::Start(int boardCount) {
    ::signal(SIGPIPE, SIG_IGN);
    // Has to come before the fork: the child inherits the open file limit, and it needs one
    // descriptor for each board.
    platform::RaiseOpenFileLimit();
    int toChild[2];
    int toParent[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        return false;
    }
    if (::pipe2(toParent, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        ::close(toChild[0]);
        ::close(toChild[1]);
        return false;
    }
    std::fflush(nullptr);  // nothing buffered is written twice
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        for (const int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
            ::close(fd);
        return false;
    }
    if (child == 0) {
        ::close(toChild[1]);
        ::close(toParent[0]);
        // The child has just closed its copy of the command pipe's writing end. If it kept that,
        // it would never see end of file and Finish would wait forever. _exit then skips the exit
        // handlers and static destructors copied from the parent.
        const int code = RunBoards(toChild[0], toParent[1], boardCount);
        ::_exit(code);
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    m_pid = child;
    m_commandFd = toChild[1];
    m_replyFd = toParent[0];
    return true;
}

bool BoardProcess::Send(const Command& command) {
    return m_commandFd >= 0 && WriteAll(m_commandFd, &command, sizeof command);
}

bool BoardProcess::Receive(Reply& reply) {
    return m_replyFd >= 0 && ReadAll(m_replyFd, &reply, sizeof reply);
}

bool BoardProcess::Request(const Command& command, Reply& reply) {
    return Send(command) && Receive(reply);
}

// Polls first, so a reply already there is taken without starting an event loop. On a timeout
// nothing is read, and a reply that comes later stays in the pipe as the next one to be read.
bool BoardProcess::AwaitReply(Reply& reply, int timeoutMs) {
    if (m_replyFd < 0)
        return false;
    pollfd p{m_replyFd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) {
        QSocketNotifier notifier(static_cast<qintptr>(m_replyFd), QSocketNotifier::Read);
        QEventLoop loop;
        QObject::connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        // The loop ends the same way for data and for the timeout, so a second poll tells them
        // apart. A closed pipe also counts as ready here, and ReadAll then returns false.
        if (::poll(&p, 1, 0) <= 0)
            return false;
    }
    return ReadAll(m_replyFd, &reply, sizeof reply);
}

// May be called again, as the destructor does: with no child left it returns true at once. The
// command pipe must close before waitpid, since its end is what makes the child leave. If a load
// is running, the wait lasts until that load is done.
bool BoardProcess::Finish() {
    if (m_pid <= 0)
        return true;
    if (m_commandFd >= 0)
        ::close(m_commandFd);  // the board simulator ends on end of file
    m_commandFd = -1;
    int status = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(m_pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    m_pid = -1;
    if (m_replyFd >= 0)
        ::close(m_replyFd);
    m_replyFd = -1;
    return waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Port 0 lets the system pick a free port, which is read back from the socket. This has to succeed
// before Start, as Loop registers m_listen with epoll.
int FloorServer::Listen() {
    int error = 0;
    m_listen = platform::ListenTcp4(0, SOMAXCONN, error);
    return m_listen.Valid() ? platform::LocalPort(m_listen.Get()) : -1;
}

void FloorServer::Start() {
    m_thread = std::thread([this] { Loop(); });
}

// Does nothing when no thread runs, so both an explicit call and the destructor may use it. The
// join makes sure that Loop has stopped using the members before they are destroyed.
void FloorServer::Stop() {
    if (!m_thread.joinable())
        return;
    m_wake.Signal();
    m_thread.join();
}

void FloorServer::Loop() {
    platform::UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_listen.Get();
    ::epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, m_listen.Get(), &event);
    event.data.fd = m_wake.Fd();
    ::epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, m_wake.Fd(), &event);
    std::vector<platform::UniqueFd> clients;
    const auto reply = lockproto::BuildServerReply(kHeader, kHeartbeat);
    epoll_event ready[64];
    std::uint8_t buffer[512];
    for (;;) {
        // An interrupted wait returns -1, which skips the for loop and waits again.
        const int n = ::epoll_wait(epoll.Get(), ready, 64, -1);
        for (int i = 0; i < n; ++i) {
            const int fd = ready[i].data.fd;
            // Leaving the function closes the clients and the epoll descriptor through their
            // owners.
            if (fd == m_wake.Fd())
                return;
            if (fd == m_listen.Get()) {
                // Takes one connection per event; epoll is level-triggered here, so those still
                // queued are reported again by the next wait.
                platform::UniqueFd client(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
                if (!client.Valid())
                    continue;
                const int on = 1;
                ::setsockopt(client.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                event.data.fd = client.Get();
                ::epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, client.Get(), &event);
                clients.push_back(std::move(client));
                // Raised after the client was added to epoll, so MeasureFloor can wait on this
                // count before it starts the load.
                ++m_accepted;
                continue;
            }
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                ::epoll_ctl(epoll.Get(), EPOLL_CTL_DEL, fd, nullptr);
                continue;  // closed with the others at the end
            }
            lockproto::WalkFrames(buffer, static_cast<std::size_t>(got), kHeader,
                                  [&](const std::uint8_t* frame, std::size_t length) {
                                      // The length test must come first, as it makes sure that
                                      // frame[6] exists.
                                      if (length > 6 && frame[6] == kHeartbeat)
                                          ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                                  });
        }
    }
}

void RunEvents(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The condition is tested before the clock, so it is checked at least once even with a timeout of
// 0. With runEvents the caller's Qt events are served between the tests, which a condition that
// depends on them needs.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, bool runEvents) {
    const std::int64_t deadline = NowNs() + timeoutMs * 1'000'000LL;
    while (!condition()) {
        if (NowNs() > deadline)
            return false;
        if (runEvents)
            RunEvents(20);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// CPU sampling

ThreadCpu ThreadCpu::Current() {
    ThreadCpu thread;
    thread.m_tid = ::gettid();
    thread.m_valid = ::pthread_getcpuclockid(::pthread_self(), &thread.m_clock) == 0;
    return thread;
}

std::int64_t ThreadCpu::Ns() const {
    timespec ts{};
    if (!m_valid || ::clock_gettime(m_clock, &ts) != 0)
        return -1;
    return static_cast<std::int64_t>(ts.tv_sec) * kSecondNs + ts.tv_nsec;
}

// user and system may be changed even when this returns false, so the caller has to reset them, as
// SampleCpu does.
bool ThreadCpu::Ticks(long long& user, long long& system) const {
    if (m_tid <= 0)
        return false;
    std::ifstream file("/proc/self/task/" + std::to_string(m_tid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return false;
    // The command name in parentheses may hold blanks: fields are counted after its ')'.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // Field 3 (state) follows the name; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 13; ++index)
        if (!(fields >> field))
            return false;
    return static_cast<bool>(fields >> user >> system);
}

namespace {

// The first line of /proc/stat: busy and total ticks of all cores together.
void HostTicks(long long& busy, long long& total) {
    std::ifstream stat("/proc/stat");
    std::string cpu;
    long long v[8] = {};
    // On failure busy and total keep the -1 from CpuSample, which Between takes as unknown.
    if (!(stat >> cpu) || cpu != "cpu")
        return;
    for (auto& x : v)
        stat >> x;
    total = 0;
    for (const auto x : v)
        total += x;
    busy = total - v[3] - v[4];  // minus idle and iowait
}

}  // namespace

// Reads running totals, which mean something only as the difference of two samples. Pass the same
// thread to both, or Between leaves the thread values at -1.
CpuSample SampleCpu(const ThreadCpu* thread) {
    CpuSample sample;
    sample.wallNs = NowNs();
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    sample.cpuNs = static_cast<std::int64_t>(ts.tv_sec) * kSecondNs + ts.tv_nsec;
    if (thread != nullptr) {
        sample.threadNs = thread->Ns();
        if (!thread->Ticks(sample.threadUserTicks, sample.threadSystemTicks))
            sample.threadUserTicks = sample.threadSystemTicks = -1;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    sample.userUs = static_cast<std::int64_t>(usage.ru_utime.tv_sec) * 1'000'000 + usage.ru_utime.tv_usec;
    sample.systemUs = static_cast<std::int64_t>(usage.ru_stime.tv_sec) * 1'000'000 + usage.ru_stime.tv_usec;
    sample.voluntarySwitches = usage.ru_nvcsw;
    sample.involuntarySwitches = usage.ru_nivcsw;
    HostTicks(sample.hostBusyTicks, sample.hostTotalTicks);
    return sample;
}

// a must be the earlier sample. 250 ms of CPU time in 1000 ms of wall time gives 25 percent, and
// two threads busy throughout give 200.
CpuWindow Between(const CpuSample& a, const CpuSample& b) {
    CpuWindow window;
    const double wall = static_cast<double>(b.wallNs - a.wallNs);
    window.wallMs = wall / 1e6;
    window.percent = wall > 0 ? 100.0 * static_cast<double>(b.cpuNs - a.cpuNs) / wall : 0;
    window.userMs = static_cast<double>(b.userUs - a.userUs) / 1000.0;
    window.systemMs = static_cast<double>(b.systemUs - a.systemUs) / 1000.0;
    window.voluntarySwitches = b.voluntarySwitches - a.voluntarySwitches;
    window.involuntarySwitches = b.involuntarySwitches - a.involuntarySwitches;
    // Host ticks cover all cores together, so the share is scaled by their number: on 4 cores, 100
    // busy ticks of 400 are 25 percent of the machine, or 100 percent of one core. Without a first
    // sample or any progress hostPercent stays -1.
    const long long ticks = b.hostTotalTicks - a.hostTotalTicks;
    if (a.hostTotalTicks >= 0 && ticks > 0)
        window.hostPercent = 100.0 * static_cast<double>(b.hostBusyTicks - a.hostBusyTicks) /
                             static_cast<double>(ticks) * std::thread::hardware_concurrency();
    if (a.threadNs >= 0 && b.threadNs >= 0)
        window.threadMs = static_cast<double>(b.threadNs - a.threadNs) / 1e6;
    if (a.threadUserTicks >= 0 && b.threadUserTicks >= 0) {
        // With 100 ticks per second each tick is worth 10 ms, so these two values are much coarser
        // than threadMs.
        const double msPerTick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
        window.threadUserMs = static_cast<double>(b.threadUserTicks - a.threadUserTicks) * msPerTick;
        window.threadSystemMs = static_cast<double>(b.threadSystemTicks - a.threadSystemTicks) * msPerTick;
    }
    return window;
}

// A host at 150 percent with 60 of ours leaves 90. The floor of 0 covers an unknown hostPercent of
// -1 and small differences between the two clocks.
double OtherActivity(const CpuWindow& window, double ours) {
    return std::max(0.0, window.hostPercent - ours);
}

int ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return -1;
}

long ListenOverflows() {
    std::ifstream netstat("/proc/net/netstat");
    std::string names;
    std::string values;
    // The file comes in pairs of lines, names and then values, both starting with the same prefix.
    // Splitting both at blanks gives a name and its value the same index: "TcpExt: A
    // ListenOverflows" over "TcpExt: 0 7" yields index 2 and the result 7.
    while (std::getline(netstat, names) && std::getline(netstat, values)) {
        if (names.rfind("TcpExt:", 0) != 0)
            continue;
        std::vector<std::string> keys;
        std::vector<std::string> numbers;
        for (auto* list : {&keys, &numbers}) {
            const std::string& line = list == &keys ? names : values;
            std::size_t pos = 0;
            while (pos < line.size()) {
                // find returns npos for the last word; the minimum turns that into the end of the
                // line, and pos then moves past it and ends the loop.
                const std::size_t end = std::min(line.find(' ', pos), line.size());
                list->push_back(line.substr(pos, end - pos));
                pos = end + 1;
            }
        }
        for (std::size_t i = 0; i < keys.size() && i < numbers.size(); ++i)
            if (keys[i] == "ListenOverflows")
                return std::atol(numbers[i].c_str());
    }
    return -1;
}

// Blocks the calling thread throughout and runs no Qt events, as the floor server has its own
// thread. An early return leaves the simulator's boards connected until the next connect or close
// command, while the destructor of floor stops its thread.
bool MeasureFloor(BoardProcess& boards, int boardCount, int connectIntervalUs, int loadSeconds, int settleMs,
                  FloorRun& run, std::string& why) {
    FloorServer floor;
    Command command;
    command.port = floor.Listen();
    if (command.port <= 0) {
        why = "floor server could not listen";
        return false;
    }
    floor.Start();
    command.op = Op::Connect;
    command.intervalUs = connectIntervalUs;
    Reply reply;
    if (!boards.Request(command, reply) || reply.connected != boardCount) {
        why = "floor: boards connected " + std::to_string(reply.connected);
        return false;
    }
    // A connect succeeds once the kernel has queued it, which can be before the server's thread
    // accepts it, so the simulator's count alone does not show that the server is ready.
    if (!WaitUntil([&] { return floor.Accepted() >= boardCount; }, kConnectTimeoutMs, false)) {
        why = "floor server accepted only " + std::to_string(floor.Accepted()) + " boards";
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    command.op = Op::Load;
    command.seconds = loadSeconds;
    // Send without Receive, because the reply comes only after the whole load and this thread has
    // to sample the CPU in the meantime.
    if (!boards.Send(command)) {
        why = "board simulator gone before the floor load phase";
        return false;
    }
    const CpuSample start = SampleCpu();
    std::this_thread::sleep_for(std::chrono::seconds(loadSeconds));
    run.load = Between(start, SampleCpu());
    // The simulator waits kGraceMs longer than the sampled window for late replies, so this blocks
    // for about another second.
    if (!boards.Receive(reply)) {
        why = "board simulator did not report the floor load phase";
        return false;
    }
    run.boards = reply.load;
    floor.Stop();
    // The reply to CloseAll is read too, so the pipe is empty for the caller's next command.
    command.op = Op::CloseAll;
    boards.Request(command, reply);
    return true;
}

}  // namespace boardload
