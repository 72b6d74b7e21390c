// netpage_bench: the assistant's network pages under load, on the offscreen platform.
//
//   client  a local peer streams --bytes (64 MiB by default) over TCP to the network page, which
//           shows it in hexadecimal. Reported: bytes counted by the TCP area, wall time, CPU
//           seconds per MiB of the page (process CPU minus the peer thread's), memory growth
//           (VmRSS), and the event loop's longest stall (a 1 ms probe timer).
//   server  --clients (200) connect to the server page and each sends 100 bytes every 10 ms for
//           --seconds (10). Reported: bytes sent and counted by the receive area, the window
//           thread's CPU share during the run, the process's (less the clients' sending thread),
//           the event loop's longest stall, and the time the stop button takes with every client
//           still connected (until the page has logged each client's disconnection). The same load
//           then goes to the floor, a single-thread epoll server that reads and counts the bytes and
//           nothing else, and the two process figures are printed side by side with their ratio.
//
// usage: netpage_bench client [--bytes N] | server [--clients N] [--seconds S]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "dataarea.h"
#include "ipaddressctrl.h"
#include "netdlg.h"
#include "openfilelimit.h"
#include "socketutil.h"
#ifdef NETPAGE_BENCH_SERVER
#include "serverdlg.h"
#endif

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

double ThreadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double RssMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

// Records the longest gap between the ticks of a 1 ms timer on the window thread.
class StallProbe {
public:
    StallProbe() {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            const double cpu = ThreadCpuSeconds();
            if (now - m_last > m_longest) {
                m_longest = now - m_last;
                m_longestCpuMs = (cpu - m_lastCpu) * 1000.0;
            }
            m_last = now;
            m_lastCpu = cpu;
        });
    }
    void Start() {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_lastCpu = ThreadCpuSeconds();
        m_timer.start();
    }
    qint64 LongestMs() const { return m_longest; }
    /// How long the window thread actually ran during the longest stall (the rest it waited
    /// for a CPU).
    double LongestCpuMs() const { return m_longestCpuMs; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    double m_lastCpu = 0;
    double m_longestCpuMs = 0;
};

// Runs the event loop (sleeping while it has nothing to do) until done or the time is up.
bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    QTimer wake;  // looks at the condition at least every 5 ms
    wake.start(5);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

int RunClient(std::size_t bytes) {
    int error = 0;
    platform::UniqueFd listener = platform::ListenTcp4(0, 1, error);
    const int port = platform::LocalPort(listener.Get());
    std::atomic<double> peerCpu{0};
    std::thread peer([&] {
        platform::UniqueFd connection(::accept(listener.Get(), nullptr, nullptr));
        std::vector<char> chunk(65536);
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 7);
        std::size_t sent = 0;
        while (sent < bytes) {
            const std::size_t n = std::min(chunk.size(), bytes - sent);
            int sendError = 0;
            if (!platform::SendAll(connection.Get(), chunk.data(), n, sendError))
                break;
            sent += n;
        }
        peerCpu = ThreadCpuSeconds();
        char byte;
        ::recv(connection.Get(), &byte, 1, 0);  // until the page closes
    });

    CNetDlg page;
    page.show();
    page.findChild<CIPAddressCtrl*>(QStringLiteral("id1018"))->SetText(QStringLiteral("127.0.0.1"));
    page.findChild<QLineEdit*>(QStringLiteral("id1008"))->setText(QStringLiteral("0"));
    page.findChild<QLineEdit*>(QStringLiteral("id1009"))->setText(QString::number(port));
    page.findChild<QCheckBox*>(QStringLiteral("id1011"))->setChecked(true);
    RunUntil([] { return false; }, 300);

    StallProbe probe;
    const double rssBefore = RssMiB();
    const double cpuBefore = ProcessCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    probe.Start();
    page.findChild<QPushButton*>(QStringLiteral("id1023"))->click();
    const bool done = RunUntil([&] { return page.TcpArea()->Total() >= static_cast<qint64>(bytes); }, 600000);
    const double seconds = wall.elapsed() / 1000.0;
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    const double rssAfter = RssMiB();
    page.OnTcpOpenClose();
    RunUntil([&] { return !page.IsTcpOpen(); }, 5000);
    peer.join();

    const double mib = static_cast<double>(bytes) / kMiB;
    const double pageCpu = cpu - peerCpu;
    std::printf("client page, hex display: %s\n", done ? "complete" : "TIMED OUT");
    std::printf("  bytes streamed %zu, counted by the TCP area %lld\n", bytes,
                static_cast<long long>(page.TcpArea()->Total()));
    std::printf("  wall %.2f s (%.1f MiB/s)\n", seconds, mib / seconds);
    std::printf("  CPU of the page %.3f s = %.4f CPU-s/MiB (process %.3f s, peer thread %.3f s)\n", pageCpu,
                pageCpu / mib, cpu, peerCpu.load());
    std::printf("  memory growth %.1f MiB (VmRSS %.1f -> %.1f)\n", rssAfter - rssBefore, rssBefore, rssAfter);
    std::printf("  longest event-loop stall %lld ms (window thread ran %.1f ms of it)\n",
                static_cast<long long>(probe.LongestMs()), probe.LongestCpuMs());
    return done ? 0 : 1;
}

#ifdef NETPAGE_BENCH_SERVER
// Against the floor under the same load: process CPU at most this many times the floor's.
constexpr double kFloorCpuRatioGoal = 1.5;

struct ClientLoad {
    long long sent = 0;
    double senderCpu = 0;  // the sending thread's own CPU, left out of the server's figure
};

// Every client sends 100 bytes every 10 ms for seconds, from one thread; done is set at the end.
std::thread SendLoad(std::vector<platform::UniqueFd>& clients, int seconds, ClientLoad& load, std::atomic<bool>& done) {
    return std::thread([&clients, seconds, &load, &done] {
        const double cpuStart = ThreadCpuSeconds();
        char payload[100];
        std::memset(payload, 'x', sizeof payload);
        auto next = std::chrono::steady_clock::now();
        const auto end = next + std::chrono::seconds(seconds);
        while (next < end) {
            for (auto& client : clients) {
                const ssize_t n = ::send(client.Get(), payload, sizeof payload, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0)
                    load.sent += n;
            }
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
        load.senderCpu = ThreadCpuSeconds() - cpuStart;
        done = true;
    });
}

bool ConnectClients(int port, int count, std::vector<platform::UniqueFd>& clients) {
    for (int i = 0; i < count; ++i) {
        int error = 0;
        clients.push_back(platform::ConnectTcp4("127.0.0.1", static_cast<std::uint16_t>(port), error));
        if (!clients.back().Valid()) {
            std::printf("client %d could not connect: %s\n", i, std::strerror(error));
            return false;
        }
    }
    return true;
}

// The floor: the least a server can do for these clients, on one thread with one epoll.
struct FloorRun {
    double processCpu = 0;
    double wall = 0;
    long long sent = 0;
    long long received = 0;
};

FloorRun RunFloor(int clientCount, int seconds) {
    FloorRun run;
    int error = 0;
    platform::UniqueFd listener = platform::ListenTcp4(0, SOMAXCONN, error);
    const int port = platform::LocalPort(listener.Get());
    platform::WakeEvent stop;
    std::atomic<long long> received{0};
    std::atomic<int> accepted{0};
    std::thread server([&] {
        platform::UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = listener.Get();
        ::epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, listener.Get(), &event);
        event.data.fd = stop.Fd();
        ::epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, stop.Fd(), &event);
        std::vector<platform::UniqueFd> accepted_;
        epoll_event ready[64];
        char buffer[1024];
        for (;;) {
            const int n = ::epoll_wait(epoll.Get(), ready, 64, -1);
            for (int i = 0; i < n; ++i) {
                const int fd = ready[i].data.fd;
                if (fd == stop.Fd())
                    return;
                if (fd == listener.Get()) {
                    platform::UniqueFd client(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
                    if (!client.Valid())
                        continue;
                    event.data.fd = client.Get();
                    ::epoll_ctl(epoll.Get(), EPOLL_CTL_ADD, client.Get(), &event);
                    accepted_.push_back(std::move(client));
                    ++accepted;
                    continue;
                }
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got > 0)
                    received += got;
                else
                    ::epoll_ctl(epoll.Get(), EPOLL_CTL_DEL, fd, nullptr);
            }
        }
    });
    std::vector<platform::UniqueFd> clients;
    if (ConnectClients(port, clientCount, clients)) {
        while (accepted.load() < clientCount)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ClientLoad load;
        std::atomic<bool> done{false};
        const double cpuBefore = ProcessCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        std::thread sender = SendLoad(clients, seconds, load, done);
        sender.join();
        run.wall = wall.elapsed() / 1000.0;
        run.processCpu = ProcessCpuSeconds() - cpuBefore - load.senderCpu;
        run.sent = load.sent;
        for (int i = 0; i < 300 && received.load() < load.sent; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop.Signal();
    server.join();
    run.received = received.load();
    return run;
}

int RunServer(int clientCount, int seconds) {
    CServerDlg page;
    page.show();
    page.findChild<QLineEdit*>(QStringLiteral("id1008"))->setText(QStringLiteral("0"));
    page.findChild<QPushButton*>(QStringLiteral("id1007"))->click();
    const int port = page.Server()->ListeningPort();
    if (port <= 0) {
        std::printf("server page did not start\n");
        return 1;
    }
    std::vector<platform::UniqueFd> clients;
    if (!ConnectClients(port, clientCount, clients))
        return 1;
    if (!RunUntil([&] { return page.ClientCount() == static_cast<std::size_t>(clientCount); }, 30000)) {
        std::printf("only %zu of %d clients listed\n", page.ClientCount(), clientCount);
        return 1;
    }
    RunUntil([] { return false; }, 300);

    std::atomic<bool> done{false};
    ClientLoad load;
    const double processCpuBefore = ProcessCpuSeconds();
    std::thread sender = SendLoad(clients, seconds, load, done);
    const auto sending = [&] { return !done.load(); };
    std::atomic<long long> sent{0};  // filled once the sender is done
    StallProbe probe;
    const double windowCpuBefore = ThreadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    probe.Start();
    RunUntil([&] { return !sending(); }, (seconds + 30) * 1000);
    const double runSeconds = wall.elapsed() / 1000.0;
    const double windowCpu = ThreadCpuSeconds() - windowCpuBefore;
    sender.join();
    const double processCpu = ProcessCpuSeconds() - processCpuBefore - load.senderCpu;
    sent = load.sent;
    const bool counted = RunUntil([&] { return page.Area()->Total() >= sent.load(); }, 30000);
    const qint64 stall = probe.LongestMs();
    const double stallCpu = probe.LongestCpuMs();

    QElapsedTimer stop;
    stop.start();
    page.findChild<QPushButton*>(QStringLiteral("id1007"))->click();
    const double stopCallMs = stop.nsecsElapsed() / 1e6;
    // The stop is done when the page has handled every client's disconnection the stop reported.
    RunUntil([&] { return page.PendingEvents() == 0; }, 30000);
    const double stopMs = stop.nsecsElapsed() / 1e6;

    std::printf("server page, %d clients x 100 bytes every 10 ms for %d s: %s\n", clientCount, seconds,
                counted ? "every byte counted" : "BYTES MISSING");
    std::printf("  bytes sent %lld, counted by the receive area %lld\n", sent.load(),
                static_cast<long long>(page.Area()->Total()));
    std::printf("  window thread CPU %.2f s of %.2f s wall = %.1f %%\n", windowCpu, runSeconds,
                100.0 * windowCpu / runSeconds);
    std::printf("  longest event-loop stall %lld ms, window thread ran %.1f ms of it (target <= 100 ms)\n",
                static_cast<long long>(stall), stallCpu);
    std::printf("  stop with %d clients: button %.1f ms, all disconnections logged after %.1f ms (target <= 200 ms)\n",
                clientCount, stopCallMs, stopMs);
    const FloorRun floor = RunFloor(clientCount, seconds);
    const double pagePercent = 100.0 * processCpu / runSeconds;
    const double floorPercent = floor.wall > 0 ? 100.0 * floor.processCpu / floor.wall : 0;
    const double ratio = floorPercent > 0 ? pagePercent / floorPercent : 0;
    std::printf("  side by side: process CPU (less the clients' thread) page %.1f %% vs epoll floor %.1f %% (floor "
                "received %lld of %lld): ratio %.2f (goal <= %.1f: %s)\n",
                pagePercent, floorPercent, floor.received, floor.sent, ratio, kFloorCpuRatioGoal,
                ratio <= kFloorCpuRatioGoal ? "met" : "MISSED");
    return counted ? 0 : 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    platform::RaiseOpenFileLimit();
    QApplication app(argc, argv);
    QTemporaryDir work;
    QDir::setCurrent(work.path());

    const std::string mode = argc > 1 ? argv[1] : "";
    std::size_t bytes = 64u << 20;
    int clients = 200;
    int seconds = 10;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const long long value = std::atoll(argv[i + 1]);
        if (arg == "--bytes" && value > 0)
            bytes = static_cast<std::size_t>(value);
        else if (arg == "--clients" && value > 0)
            clients = static_cast<int>(value);
        else if (arg == "--seconds" && value > 0)
            seconds = static_cast<int>(value);
    }
    if (mode == "client")
        return RunClient(bytes);
#ifdef NETPAGE_BENCH_SERVER
    if (mode == "server")
        return RunServer(clients, seconds);
#endif
    std::fprintf(stderr, "usage: %s client [--bytes N] | server [--clients N] [--seconds S]\n", argv[0]);
    return 2;
}
