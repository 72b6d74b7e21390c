// serialpage_bench: a stream written into a pty pair while the Quillon serial page (CComDlg) shows
// it in hexadecimal (or as text) on the offscreen platform, or on the display QT_QPA_PLATFORM names.
//
// Full speed (the default): the writer writes as fast as the pty takes the bytes.
// Paced (--rate B): the writer writes B bytes a second in small writes every --period-us, as a
// serial line of that speed delivers them, for --seconds. With --peer the same stream (paced or at
// full speed) then goes through a second pty pair to a common Linux serial terminal (picocom,
// installed by scripts/install-deps.sh --bench), whose own terminal is a pty this process drains,
// or with --xterm an xterm window (on the display DISPLAY names, else on an Xvfb of its own); its
// CPU and memory are read from /proc and printed beside the page's, with their ratio. At full speed
// the figure compared is the writer's time to get the stream into the line's reader.
//
// The page opens the pty's slave side (listed through SERIAL_EXTRA_PORTS; this process closes its
// own copy first, as the page leaves out ports held here). A writer thread writes the master side in
// blocking chunks, so the pty's buffers set the pace; the main thread runs the page's event loop
// with a 1 ms probe timer that records the longest gap between its ticks. The stream ends when the
// page's receive total (not its text, which empties itself beyond 200 lines) reaches the stream size.
//
// Reported: bytes counted, whether the area's last text is the hexadecimal of the stream's last
// bytes, wall time and throughput, CPU seconds per MiB of the whole process (split into the writer,
// the main thread and the rest, which is the page's reader thread), memory growth from
// /proc/self/status, and the event loop's longest stall. Targets are printed beside the figures.
//
// usage: serialpage_bench [--bytes N] [--chunk N] [--baud RATE] [--timeout-s S] [--hidden] [--status-trace]
//                         [--rate B --seconds S [--period-us U]] [--text] [--peer] [--no-page]

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include "comdlg.h"
#include "dataarea.h"
#include "dataareahex.h"
#include "grouptitle.h"
#include "menuedit.h"
#include "numberedtimers.h"
#include "serialdevice.h"
#include "xdisplay.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kTargetCpuPerMiB = 0.4;
constexpr double kTargetMemoryMiB = 50.0;
constexpr double kTargetStallMs = 100.0;
constexpr int kSettleMs = 300;  // the page paints and settles before the stream, and its status line after

struct Options {
    std::size_t bytes = 4 * 1024 * 1024;
    std::size_t chunk = 4096;
    int baud = 115200;
    int timeoutS = 120;
    bool hidden = false;
    bool statusTrace = false;
    std::size_t rate = 0;  // bytes a second; 0 = full speed
    std::size_t seconds = 30;
    std::size_t periodUs = 1000;
    bool text = false;
    bool peer = false;
    bool xterm = false;
    bool page = true;
    bool Paced() const { return rate > 0; }
};

void PrintUsage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--bytes N] [--chunk N] [--baud RATE] [--timeout-s S] [--hidden] [--status-trace]\n"
                 "  --bytes N      stream size (default 4194304)\n"
                 "  --chunk N      bytes per write of the writer thread (default 4096)\n"
                 "  --baud RATE    an entry of the page's baud list (default 115200; a pty ignores it)\n"
                 "  --timeout-s S  give up after S seconds (default 120)\n"
                 "  --hidden       do not show the page (it is shown offscreen by default)\n"
                 "  --status-trace print every status line the page shows during the stream, beside the\n"
                 "                 time and the page's total at that moment\n"
                 "  --rate B       paced stream of B bytes a second (11520 is 115200 baud, 92160 is 921600);\n"
                 "                 the stream size is then B x --seconds\n"
                 "  --seconds S    length of a paced stream (default 30)\n"
                 "  --period-us U  one write every U microseconds in a paced stream (default 1000)\n"
                 "  --text         text display and a text stream (lines of ASCII) instead of hexadecimal\n"
                 "  --peer         after the page, the same stream through picocom\n"
                 "  --xterm        the peer's terminal is an xterm window (Xvfb when DISPLAY is not set)\n"
                 "  --no-page      the peer alone\n",
                 program);
}

bool ParseSize(const char* text, std::size_t low, std::size_t high, std::size_t& out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value < low || value > high)
        return false;
    out = static_cast<std::size_t>(value);
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::size_t value = 0;
        if (arg == "--hidden") {
            options.hidden = true;
        } else if (arg == "--text") {
            options.text = true;
        } else if (arg == "--peer") {
            options.peer = true;
        } else if (arg == "--xterm") {
            options.xterm = true;
        } else if (arg == "--no-page") {
            options.page = false;
        } else if (arg == "--status-trace") {
            options.statusTrace = true;
        } else if (i + 1 >= argc) {
            return false;
        } else if (arg == "--bytes") {
            if (!ParseSize(argv[++i], 1, std::size_t{1} << 34, options.bytes))
                return false;
        } else if (arg == "--chunk") {
            if (!ParseSize(argv[++i], 1, std::size_t{1} << 24, options.chunk))
                return false;
        } else if (arg == "--baud") {
            if (!ParseSize(argv[++i], 1, 4'000'000, value))
                return false;
            options.baud = static_cast<int>(value);
        } else if (arg == "--rate") {
            if (!ParseSize(argv[++i], 1, std::size_t{1} << 30, options.rate))
                return false;
        } else if (arg == "--seconds") {
            if (!ParseSize(argv[++i], 1, 3600, options.seconds))
                return false;
        } else if (arg == "--period-us") {
            if (!ParseSize(argv[++i], 100, 1'000'000, options.periodUs))
                return false;
        } else if (arg == "--timeout-s") {
            if (!ParseSize(argv[++i], 1, 3600, value))
                return false;
            options.timeoutS = static_cast<int>(value);
        } else {
            return false;
        }
    }
    if (options.Paced())
        options.bytes = options.rate * options.seconds;
    return (options.page || options.peer) && (options.peer || !options.xterm);
}

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

struct CpuSplit {
    double user = 0;
    double system = 0;
};

CpuSplit ProcessCpu() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return {Seconds(usage.ru_utime), Seconds(usage.ru_stime)};
}

// A "Vm...:  N kB" line of /proc/self/status in kB, -1 when missing.
long long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t keyLength = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength && line[keyLength] == ':')
            return std::atoll(line.c_str() + keyLength + 1);
    }
    return -1;
}

// Writing 5 to clear_refs starts the peak resident size (VmHWM) again from the current size, so the
// peak read afterwards belongs to the stream alone.
bool ResetPeakRss() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return refs.good();
}

// xorshift: every chunk differs, so a lost or repeated chunk shows in the area's last text.
std::vector<std::uint8_t> MakeStream(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = 2463534242u;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

// Numbered ASCII lines: a lost or repeated piece shows in the area's last text.
std::vector<std::uint8_t> MakeTextStream(std::size_t size) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(size + 80);
    for (unsigned line = 0; bytes.size() < size; ++line) {
        char text[96];
        const int n = std::snprintf(text, sizeof text, "%08u the quick brown fox jumps over the lazy dog 0123456789\n",
                                    line);
        bytes.insert(bytes.end(), text, text + n);
    }
    bytes.resize(size);
    return bytes;
}

std::int64_t MonotonicNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Writes the stream into fd: at full speed in blocking chunks, or paced at options.rate with one
// write every options.periodUs. Runs on its own thread; its CPU is measured apart.
struct WriteResult {
    std::size_t written = 0;
    int error = 0;
    double cpu = 0;
    double seconds = 0;
    // Paced: how far the line's reader let the writer fall behind. A real UART without flow control
    // loses bytes once more than the tty layer holds (its 4 KiB line buffer and at most 64 KiB of
    // flip buffers on Linux) waits unread.
    std::size_t largestBacklog = 0;  // bytes due but not yet taken by the pty
    double longestWriteMs = 0;       // the longest single write, blocked on a full pty
};

void WriteStream(int fd, const std::vector<std::uint8_t>& stream, const Options& options,
                 const std::atomic<bool>& stop, WriteResult& result) {
    const double cpuStart = CpuSeconds(RUSAGE_THREAD);
    const std::int64_t start = MonotonicNs();
    const std::int64_t periodNs = static_cast<std::int64_t>(options.periodUs) * 1000;
    std::int64_t next = start;
    while (result.written < stream.size() && !stop.load()) {
        std::size_t due = stream.size();
        if (options.Paced()) {
            next += periodNs;
            timespec wake{static_cast<time_t>(next / 1'000'000'000), static_cast<long>(next % 1'000'000'000)};
            while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
            }
            const double elapsed = static_cast<double>(MonotonicNs() - start) / 1e9;
            due = std::min(stream.size(), static_cast<std::size_t>(elapsed * static_cast<double>(options.rate)));
        }
        if (options.Paced())
            result.largestBacklog = std::max(result.largestBacklog, due - std::min(due, result.written));
        while (result.written < due && !stop.load()) {
            const std::size_t size = std::min(options.chunk, due - result.written);
            const std::int64_t before = MonotonicNs();
            const ssize_t n = ::write(fd, stream.data() + result.written, size);
            result.longestWriteMs = std::max(result.longestWriteMs, static_cast<double>(MonotonicNs() - before) / 1e6);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                result.error = n < 0 ? errno : EIO;
                result.written = stream.size() + 1;  // ends both loops
                break;
            }
            result.written += static_cast<std::size_t>(n);
        }
    }
    if (result.written > stream.size())
        result.written = 0;
    result.seconds = static_cast<double>(MonotonicNs() - start) / 1e9;
    result.cpu = CpuSeconds(RUSAGE_THREAD) - cpuStart;
}

// CPU nanoseconds of a single-threaded process (the first field of its schedstat).
long long ProcessCpuNs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    stat >> ns;
    return ns;
}

long long ProcessStatusKb(pid_t pid, const char* key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::size_t keyLength = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, keyLength, key) == 0 && line.size() > keyLength && line[keyLength] == ':')
            return std::atoll(line.c_str() + keyLength + 1);
    }
    return -1;
}

// True once the process holds path open.
bool HoldsOpen(pid_t pid, const std::string& path) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    const QDir fds(QString::fromStdString(dir));
    for (const QString& name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char target[512];
        const std::string link = dir + "/" + name.toStdString();
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path)
            return true;
    }
    return false;
}

struct PeerResult {
    bool ran = false;
    std::string failure;
    WriteResult write;
    double cpu = 0;  // seconds
    long long rssBeforeKb = 0;
    long long rssAfterKb = 0;
    long long hwmAfterKb = 0;
    std::size_t shown = 0;  // bytes the terminal wrote to its own terminal
};

// The first child of a process, -1 while it has none.
pid_t FirstChild(pid_t pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    long child = -1;
    children >> child;
    return static_cast<pid_t>(child);
}

// The peer: picocom on a second pty pair, fed the same stream; its terminal a pty drained here,
// or an xterm window whose picocom is its child.
PeerResult RunPeer(const Options& options, const std::vector<std::uint8_t>& stream) {
    PeerResult result;
    platform::PtyPair line;
    int error = 0;
    if (!platform::OpenPtyPair(line, error)) {
        result.failure = "openpty: " + platform::ErrorText(error);
        return result;
    }
    bench::XDisplay display;  // the peer's display for --xterm
    if (options.xterm && !display.Open(result.failure))
        return result;
    const std::string baud = std::to_string(options.baud);
    std::vector<const char*> args;
    if (options.xterm)
        args = {"xterm", "-display", display.Name().c_str(), "-geometry", "80x24", "-e"};
    for (const char* arg : {"picocom", "-q", "--nolock", "-b", baud.c_str()})
        args.push_back(arg);
    if (!options.text) {
        args.push_back("--imap");
        args.push_back("spchex,tabhex,crhex,lfhex,8bithex,nrmhex");
    }
    args.push_back(line.slavePath.c_str());
    args.push_back(nullptr);
    int terminal = -1;
    const pid_t pid = options.xterm ? ::fork() : ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) {
        result.failure = "fork: " + platform::ErrorText(errno);
        return result;
    }
    if (pid == 0) {
        ::execvp(args[0], const_cast<char* const*>(args.data()));
        std::fprintf(stderr, "%s: %s (install it with scripts/install-deps.sh --bench)\n", args[0], std::strerror(errno));
        std::_Exit(127);
    }
    line.slave.Reset();

    // A drained terminal: everything picocom shows is read and counted.
    std::atomic<bool> draining{true};
    std::atomic<std::size_t> shown{0};
    std::atomic<std::int64_t> lastShownNs{MonotonicNs()};
    std::thread drain([&] {
        char buffer[65536];
        while (draining.load() && terminal >= 0) {
            pollfd p{terminal, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(terminal, buffer, sizeof buffer);
            if (n <= 0)
                break;
            shown += static_cast<std::size_t>(n);
            lastShownNs = MonotonicNs();
        }
    });
    const auto finish = [&] {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        draining = false;
        drain.join();
        if (terminal >= 0)
            ::close(terminal);
    };

    // picocom is the peer itself or the xterm's child.
    pid_t reader = options.xterm ? -1 : pid;
    bool ready = false;
    for (int i = 0; i < 200 && !ready; ++i) {
        if (options.xterm && reader < 0)
            reader = FirstChild(pid);
        ready = reader > 0 && HoldsOpen(reader, line.slavePath);
        if (!ready)
            ::usleep(50'000);
    }
    if (!ready) {
        result.failure = "picocom did not open " + line.slavePath;
        finish();
        return result;
    }
    const auto cpuNs = [&] { return ProcessCpuNs(reader) + (options.xterm ? ProcessCpuNs(pid) : 0); };
    const auto statusKb = [&](const char* key) {
        return ProcessStatusKb(reader, key) + (options.xterm ? ProcessStatusKb(pid, key) : 0);
    };
    ::usleep(kSettleMs * 1000);
    result.rssBeforeKb = statusKb("VmRSS");
    const long long cpuStart = cpuNs();
    std::atomic<bool> stop{false};
    std::thread writer([&] { WriteStream(line.master.Get(), stream, options, stop, result.write); });
    writer.join();
    // Until the terminal has shown everything: its output (or, in a window, its CPU) stops growing.
    for (long long lastCpu = cpuNs();; ) {
        ::usleep(100'000);
        if (!options.xterm && MonotonicNs() - lastShownNs.load() >= 500'000'000)
            break;
        const long long cpu = cpuNs();
        if (options.xterm && cpu - lastCpu < 1'000'000)
            break;
        lastCpu = cpu;
    }
    result.cpu = static_cast<double>(cpuNs() - cpuStart) / 1e9;
    result.rssAfterKb = statusKb("VmRSS");
    result.hwmAfterKb = statusKb("VmHWM");
    result.shown = shown.load();
    result.ran = true;
    finish();
    return result;
}

// Counts the paint events of a widget: the shown page's receive edit really draws the stream.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QObject* parent) : QObject(parent) {}
    long long Count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++m_count;
        return QObject::eventFilter(watched, event);
    }

private:
    long long m_count = 0;
};

void RunEvents(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

const char* Verdict(bool met) {
    return met ? "met" : "MISSED";
}


struct PageResult {
    bool ran = false;
    bool allCounted = false;
    bool tailIntact = false;
    double cpu = 0;  // the whole process without the writer thread
    double peakGrowthMiB = 0;
    double rssGrowthMiB = 0;
    double writerSeconds = 0;  // the writer's time to get the stream into the line
    double wallSeconds = 0;    // until the page had counted it all
};

// The shown form of the stream's last bytes: hexadecimal, or the text with each LF made CR LF.
std::string ExpectedTail(const std::vector<std::uint8_t>& stream, const std::string& shown, bool text) {
    if (!text) {
        const std::size_t tailBytes = std::min(shown.size() / 3, stream.size());
        return quillon::HexDisplayText(stream.data() + stream.size() - tailBytes, tailBytes);
    }
    std::string tail;
    for (std::size_t i = stream.size(); i > 0 && tail.size() < shown.size() / 2; --i) {
        tail.insert(tail.begin(), static_cast<char>(stream[i - 1]));
        if (stream[i - 1] == '\n')
            tail.insert(tail.begin(), '\r');
    }
    return tail;
}

PageResult RunPage(const Options& options, const std::vector<std::uint8_t>& stream, platform::PtyPair& pty) {
    PageResult result;
    const auto total = static_cast<qint64>(stream.size());
    CComDlg page;
    auto* ports = page.findChild<QComboBox*>(QStringLiteral("id1002"));
    auto* bauds = page.findChild<QComboBox*>(QStringLiteral("id1003"));
    auto* hex = page.findChild<QCheckBox*>(QStringLiteral("id1011"));
    auto* statusBox = page.findChild<QGroupBox*>(QStringLiteral("id1076"));
    if (!ports || !bauds || !hex || !statusBox) {
        std::fprintf(stderr, "the page lacks id1002, id1003, id1011 or id1076\n");
        return result;
    }
    const int portIndex = ports->findText(QString::fromStdString(pty.slavePath));
    const int baudIndex = bauds->findText(QString::number(options.baud));
    if (portIndex < 0 || baudIndex < 0) {
        std::fprintf(stderr, "%s is not in the page's %s list\n",
                     portIndex < 0 ? pty.slavePath.c_str() : std::to_string(options.baud).c_str(),
                     portIndex < 0 ? "port" : "baud");
        return result;
    }
    if (!options.hidden)
        page.show();
    ports->setCurrentIndex(portIndex);
    bauds->setCurrentIndex(baudIndex);
    if (hex->isChecked() == options.text)
        hex->click();
    page.OnOpenClose();
    if (!page.IsPortOpen() || page.Area()->HexDisplay() == options.text) {
        std::fprintf(stderr, "the page did not open %s with %s display\n", pty.slavePath.c_str(),
                     options.text ? "text" : "hex");
        return result;
    }
    RunEvents(kSettleMs);
    auto* paints = new PaintCounter(&page);
    page.Area()->Edit()->viewport()->installEventFilter(paints);
    auto* statusPaints = new PaintCounter(&page);
    statusBox->installEventFilter(statusPaints);
    const bool statusTimer = page.Timers()->IsActive(CComDlg::kStatusTimer);
    const qint64 totalBefore = page.Area()->Total();

    const long long rssBefore = StatusKb("VmRSS");
    const long long hwmBeforeReset = StatusKb("VmHWM");
    const bool peakReset = ResetPeakRss();
    const long long hwmAfterReset = StatusKb("VmHWM");

    // The probe: at full speed a 1 ms timer on the main thread, whose longest gap between ticks is
    // the longest the loop went without serving timers. A paced stream only checks for the end
    // every 100 ms: a 1 ms timer would be a large part of the little CPU the page needs.
    QEventLoop loop;
    QElapsedTimer clock;
    std::int64_t lastTickNs = 0;
    std::int64_t longestGapNs = 0;
    std::int64_t longestGapAtNs = 0;
    long long ticks = 0;
    long long gapsOver16 = 0;
    long long gapsOver50 = 0;
    long long gapsOver100 = 0;
    bool complete = false;
    QString lastStatus = uikit::GroupTitle(statusBox);
    QStringList statusTrace;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(options.Paced() ? 100 : 1);
    QObject::connect(&probe, &QTimer::timeout, &loop, [&] {
        const std::int64_t now = clock.nsecsElapsed();
        const std::int64_t gap = now - lastTickNs;
        lastTickNs = now;
        ++ticks;
        if (gap > longestGapNs) {
            longestGapNs = gap;
            longestGapAtNs = now;
        }
        gapsOver16 += gap > 16'000'000 ? 1 : 0;
        gapsOver50 += gap > 50'000'000 ? 1 : 0;
        gapsOver100 += gap > 100'000'000 ? 1 : 0;
        if (options.statusTrace && uikit::GroupTitle(statusBox) != lastStatus) {
            lastStatus = uikit::GroupTitle(statusBox);
            statusTrace << QStringLiteral("  %1 s  total %2  %3")
                               .arg(static_cast<double>(now) / 1e9, 0, 'f', 3)
                               .arg(page.Area()->Total())
                               .arg(lastStatus);
        }
        if (page.Area()->Total() - totalBefore >= total) {
            complete = true;
            loop.quit();
        }
    });
    const int timeoutS = options.Paced() ? static_cast<int>(options.seconds) + options.timeoutS : options.timeoutS;
    QTimer::singleShot(timeoutS * 1000, &loop, &QEventLoop::quit);

    std::atomic<bool> stop{false};
    std::atomic<bool> writerDone{false};
    WriteResult write;
    const CpuSplit cpuStart = ProcessCpu();
    const double mainStart = CpuSeconds(RUSAGE_THREAD);
    clock.start();
    probe.start();
    std::thread writer([&] {
        WriteStream(pty.master.Get(), stream, options, stop, write);
        writerDone = true;
    });
    loop.exec();
    probe.stop();
    const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const CpuSplit cpuEnd = ProcessCpu();
    const double mainCpu = CpuSeconds(RUSAGE_THREAD) - mainStart;
    const long long rssAfter = StatusKb("VmRSS");
    const long long hwmAfter = StatusKb("VmHWM");
    const qint64 counted = page.Area()->Total() - totalBefore;

    // A writer still blocked on a full pty is released by the page reading on; the loop keeps
    // serving the page's hand-overs meanwhile.
    stop = true;
    QElapsedTimer waiting;
    waiting.start();
    while (!writerDone.load() && waiting.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!writerDone.load()) {
        std::fprintf(stderr, "the writer is stuck on the pty; giving up\n");
        std::fflush(nullptr);
        std::_Exit(1);
    }
    writer.join();
    const long long paintsDuringStream = paints->Count();
    const long long statusPaintsDuringStream = statusPaints->Count();
    RunEvents(kSettleMs);  // the status timer shows the final count

    // The area keeps its last lines only: they must be the stream's end.
    page.Area()->FlushView();
    const std::string shown = page.Area()->Text().toStdString();
    const std::string expectedTail = ExpectedTail(stream, shown, options.text);
    const bool tailIntact = !expectedTail.empty() && shown.size() >= expectedTail.size() &&
                            shown.compare(shown.size() - expectedTail.size(), expectedTail.size(), expectedTail) == 0;
    const int blocks = page.Area()->Edit()->LineCount();
    const qsizetype editLength = page.Area()->Edit()->Text().size();

    const double cpu = (cpuEnd.user - cpuStart.user) + (cpuEnd.system - cpuStart.system);
    const double mib = static_cast<double>(counted) / kMiB;
    const double cpuPerMiB = mib > 0 ? cpu / mib : 0;
    const double pageCpuPerMiB = mib > 0 ? (cpu - write.cpu) / mib : 0;
    const double peakGrowthMiB = static_cast<double>(hwmAfter - rssBefore) / 1024.0;
    const double rssGrowthMiB = static_cast<double>(rssAfter - rssBefore) / 1024.0;
    const double stallMs = static_cast<double>(longestGapNs) / 1e6;
    const bool allCounted = counted == total;

    std::printf("page          %s, pty %s, baud %d, %s display, %s, status timer %s\n",
                qPrintable(QGuiApplication::platformName()), pty.slavePath.c_str(), options.baud,
                options.text ? "text" : "hex", options.hidden ? "hidden" : "shown",
                statusTimer ? "running" : "NOT RUNNING");
    if (options.Paced())
        std::printf("stream        %zu bytes (%.2f MiB) paced at %zu B/s, a write every %zu us, %zu written in "
                    "%.1f s%s%s\n",
                    stream.size(), static_cast<double>(stream.size()) / kMiB, options.rate, options.periodUs,
                    write.written, write.seconds, write.error ? ", write error: " : "",
                    write.error ? std::strerror(write.error) : "");
    else
        std::printf("stream        %zu bytes (%.2f MiB) in %zu-byte blocking writes, %zu written%s%s\n",
                    stream.size(), static_cast<double>(stream.size()) / kMiB, options.chunk, write.written,
                    write.error ? ", write error: " : "", write.error ? std::strerror(write.error) : "");
    if (options.Paced())
        std::printf("writer lag    largest backlog %zu bytes before a write (a UART's tty layer holds about 68 KiB), longest "
                    "write %.1f ms\n",
                    write.largestBacklog, write.longestWriteMs);
    std::printf("counted       %" PRId64 " of %" PRId64 " bytes: %s%s\n", static_cast<std::int64_t>(counted),
                static_cast<std::int64_t>(total), allCounted ? "all counted" : "NOT ALL COUNTED",
                complete ? "" : " (timed out)");
    std::printf("area tail     %zu characters compared, %s; view %d lines, %lld characters, %lld paints "
                "of the edit and %lld of the status group during the stream\n",
                expectedTail.size(), tailIntact ? "equal to the stream's end" : "DIFFERENT FROM THE STREAM'S END",
                blocks, static_cast<long long>(editLength), paintsDuringStream, statusPaintsDuringStream);
    std::printf("status line   %s\n", qPrintable(uikit::GroupTitle(statusBox)));
    for (const QString& line : statusTrace)
        std::printf("%s\n", qPrintable(line));
    std::printf("wall          %.3f s, %.3f MiB/s\n", wall, wall > 0 ? mib / wall : 0.0);
    std::printf("cpu           %.3f s (user %.3f, system %.3f): writer %.3f, main thread %.3f, reader and rest %.3f\n",
                cpu, cpuEnd.user - cpuStart.user, cpuEnd.system - cpuStart.system, write.cpu, mainCpu,
                cpu - write.cpu - mainCpu);
    if (options.Paced())
        std::printf("cpu per MiB   %.3f s without the writer (%.2f%% of a core); %.3f s whole process\n",
                    pageCpuPerMiB, wall > 0 ? 100.0 * (cpu - write.cpu) / wall : 0.0, cpuPerMiB);
    else
        std::printf("cpu per MiB   %.3f s whole process (target <= %.1f: %s); %.3f s without the writer\n", cpuPerMiB,
                    kTargetCpuPerMiB, Verdict(cpuPerMiB <= kTargetCpuPerMiB), pageCpuPerMiB);
    std::printf("memory        VmRSS %lld kB before, %lld kB after; VmHWM %lld kB before, %s, %lld kB after\n",
                rssBefore, rssAfter, hwmBeforeReset,
                peakReset ? ("reset to " + std::to_string(hwmAfterReset) + " kB").c_str() : "NOT RESET", hwmAfter);
    std::printf("memory growth peak %.1f MiB (VmHWM after - VmRSS before; target <= %.0f: %s), resident %.1f MiB\n",
                peakGrowthMiB, kTargetMemoryMiB, Verdict(peakReset && peakGrowthMiB <= kTargetMemoryMiB),
                rssGrowthMiB);
    if (!options.Paced())
        std::printf("longest stall %.1f ms at %.3f s (target <= %.0f: %s); %lld probe ticks, gaps over 16 ms %lld, "
                    "over 50 ms %lld, over 100 ms %lld\n",
                    stallMs, static_cast<double>(longestGapAtNs) / 1e9, kTargetStallMs,
                    Verdict(stallMs <= kTargetStallMs), ticks, gapsOver16, gapsOver50, gapsOver100);

    const bool met = options.Paced() || (cpuPerMiB <= kTargetCpuPerMiB && peakReset &&
                                         peakGrowthMiB <= kTargetMemoryMiB && stallMs <= kTargetStallMs);
    std::printf("result        %s\n", !allCounted || !tailIntact ? "FAILED (bytes lost or timed out)"
                                      : met                        ? "all targets met"
                                                                   : "counted all, some targets missed");
    result.ran = true;
    result.allCounted = allCounted;
    result.tailIntact = tailIntact;
    result.cpu = cpu - write.cpu;
    result.peakGrowthMiB = peakGrowthMiB;
    result.rssGrowthMiB = rssGrowthMiB;
    result.writerSeconds = write.seconds;
    result.wallSeconds = wall;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage(argv[0]);
        return 2;
    }

    // The page stores its settings and writes its files here, not in the user's places.
    QTemporaryDir work;
    QTemporaryDir configHome;
    if (!work.isValid() || !configHome.isValid() || !QDir::setCurrent(work.path())) {
        std::fprintf(stderr, "cannot make a temporary directory\n");
        return 2;
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(configHome.path()));

    platform::PtyPair pty;
    int error = 0;
    if (!platform::OpenPtyPair(pty, error)) {
        std::fprintf(stderr, "openpty: %s\n", platform::ErrorText(error).c_str());
        return 2;
    }
    pty.slave.Reset();  // the page lists no port this process holds
    qputenv("SERIAL_EXTRA_PORTS", QByteArray::fromStdString(pty.slavePath));
    // Offscreen unless a display was chosen (xcb under xvfb-run paints as a user's X server has it).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    const std::vector<std::uint8_t> stream = options.text ? MakeTextStream(options.bytes) : MakeStream(options.bytes);
    const double mib = static_cast<double>(stream.size()) / kMiB;

    PageResult page;
    if (options.page)
        page = RunPage(options, stream, pty);
    if (options.page && !page.ran)
        return 2;
    int status = options.page && (!page.allCounted || !page.tailIntact) ? 1 : 0;

    if (options.peer) {
        const PeerResult peer = RunPeer(options, stream);
        if (!peer.ran) {
            std::fprintf(stderr, "peer: %s\n", peer.failure.c_str());
            return 2;
        }
        const double peerPerMiB = peer.cpu / mib;
        const char* terminal = options.xterm ? "in an xterm window" : "on its own pty pair, its terminal a pty drained by this process";
        std::printf("peer          picocom %s %s; %zu bytes written in %.3f s, %zu bytes shown\n",
                    options.text ? "(text)" : "--imap ...hex (every byte as [xx])", terminal, peer.write.written,
                    peer.write.seconds, peer.shown);
        std::printf("peer cpu      %.3f s = %.3f s per MiB (%.2f%% of a core)%s; memory VmRSS %lld -> %lld kB, "
                    "peak %lld kB (growth %.1f MiB)\n",
                    peer.cpu, peerPerMiB, peer.write.seconds > 0 ? 100.0 * peer.cpu / peer.write.seconds : 0.0,
                    options.xterm ? " (picocom and xterm)" : "", peer.rssBeforeKb, peer.rssAfterKb, peer.hwmAfterKb,
                    static_cast<double>(peer.hwmAfterKb - peer.rssBeforeKb) / 1024.0);
        if (options.page) {
            const double pagePerMiB = page.cpu / mib;
            const double ratio = peerPerMiB > 0 ? pagePerMiB / peerPerMiB : 0;
            std::printf("side by side  page %.3f CPU-s/MiB (+%.1f MiB peak) vs picocom %.3f CPU-s/MiB: ratio %.2f "
                        "(goal <= 0.5: %s)\n",
                        pagePerMiB, page.peakGrowthMiB, peerPerMiB, ratio, Verdict(ratio <= 0.5));
            if (!options.Paced()) {
                const double drainRatio = peer.write.seconds > 0 ? page.writerSeconds / peer.write.seconds : 0;
                std::printf("drain         the writer got %.2f MiB into the page in %.3f s (all counted at %.3f s), "
                            "into picocom in %.3f s: ratio %.2f (goal <= 1.0: %s)\n",
                            mib, page.writerSeconds, page.wallSeconds, peer.write.seconds, drainRatio,
                            Verdict(drainRatio <= 1.0));
            }
        }
    }
    return status;
}
