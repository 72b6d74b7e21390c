// serialpage_bench: a stream written at full speed into a pty pair while the Quillon serial page
// (CComDlg) shows it in hexadecimal on the offscreen platform.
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

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include "comdlg.h"
#include "dataarea.h"
#include "dataareahex.h"
#include "menuedit.h"
#include "numberedtimers.h"
#include "serialdevice.h"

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
                 "                 time and the page's total at that moment\n",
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
        } else if (arg == "--timeout-s") {
            if (!ParseSize(argv[++i], 1, 3600, value))
                return false;
            options.timeoutS = static_cast<int>(value);
        } else {
            return false;
        }
    }
    return true;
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
    qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    const std::vector<std::uint8_t> stream = MakeStream(options.bytes);
    const auto total = static_cast<qint64>(options.bytes);

    int status = 0;
    {
        CComDlg page;
        auto* ports = page.findChild<QComboBox*>(QStringLiteral("id1002"));
        auto* bauds = page.findChild<QComboBox*>(QStringLiteral("id1003"));
        auto* hex = page.findChild<QCheckBox*>(QStringLiteral("id1011"));
        auto* statusBox = page.findChild<QGroupBox*>(QStringLiteral("id1076"));
        if (!ports || !bauds || !hex || !statusBox) {
            std::fprintf(stderr, "the page lacks id1002, id1003, id1011 or id1076\n");
            return 2;
        }
        const int portIndex = ports->findText(QString::fromStdString(pty.slavePath));
        const int baudIndex = bauds->findText(QString::number(options.baud));
        if (portIndex < 0 || baudIndex < 0) {
            std::fprintf(stderr, "%s is not in the page's %s list\n",
                         portIndex < 0 ? pty.slavePath.c_str() : std::to_string(options.baud).c_str(),
                         portIndex < 0 ? "port" : "baud");
            return 2;
        }
        if (!options.hidden)
            page.show();
        ports->setCurrentIndex(portIndex);
        bauds->setCurrentIndex(baudIndex);
        if (!hex->isChecked())
            hex->click();
        page.OnOpenClose();
        if (!page.IsPortOpen() || !page.Area()->HexDisplay()) {
            std::fprintf(stderr, "the page did not open %s with hex display\n", pty.slavePath.c_str());
            return 2;
        }
        RunEvents(kSettleMs);
        auto* paints = new PaintCounter(&page);
        page.Area()->Edit()->viewport()->installEventFilter(paints);
        const bool statusTimer = page.Timers()->IsActive(CComDlg::kStatusTimer);
        const qint64 totalBefore = page.Area()->Total();

        const long long rssBefore = StatusKb("VmRSS");
        const long long hwmBeforeReset = StatusKb("VmHWM");
        const bool peakReset = ResetPeakRss();
        const long long hwmAfterReset = StatusKb("VmHWM");

        // The probe: a 1 ms timer on the main thread; the longest gap between its ticks is the
        // longest the loop went without serving timers.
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
        QString lastStatus = statusBox->title();
        QStringList statusTrace;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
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
            if (options.statusTrace && statusBox->title() != lastStatus) {
                lastStatus = statusBox->title();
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
        QTimer::singleShot(options.timeoutS * 1000, &loop, &QEventLoop::quit);

        std::atomic<bool> stop{false};
        std::atomic<bool> writerDone{false};
        std::size_t written = 0;
        int writeError = 0;
        double writerCpu = 0;
        const CpuSplit cpuStart = ProcessCpu();
        const double mainStart = CpuSeconds(RUSAGE_THREAD);
        clock.start();
        probe.start();
        std::thread writer([&] {
            const double begin = CpuSeconds(RUSAGE_THREAD);
            while (written < stream.size() && !stop.load()) {
                const std::size_t size = std::min(options.chunk, stream.size() - written);
                const ssize_t n = ::write(pty.master.Get(), stream.data() + written, size);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    writeError = n < 0 ? errno : EIO;
                    break;
                }
                written += static_cast<std::size_t>(n);
            }
            writerCpu = CpuSeconds(RUSAGE_THREAD) - begin;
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
        RunEvents(kSettleMs);  // the status timer shows the final count

        // The area keeps its last lines only: they must be the hexadecimal of the stream's end.
        page.Area()->FlushView();
        const std::string shown = page.Area()->Text().toStdString();
        const std::size_t tailBytes = std::min(shown.size() / 3, stream.size());
        const std::string expectedTail =
            quillon::HexDisplayText(stream.data() + stream.size() - tailBytes, tailBytes);
        const bool tailIntact = tailBytes > 0 && shown.size() >= expectedTail.size() &&
                                shown.compare(shown.size() - expectedTail.size(), expectedTail.size(), expectedTail) == 0;
        const int blocks = page.Area()->Edit()->document()->blockCount();
        const qsizetype editLength = page.Area()->Edit()->document()->characterCount();

        const double cpu = (cpuEnd.user - cpuStart.user) + (cpuEnd.system - cpuStart.system);
        const double mib = static_cast<double>(counted) / kMiB;
        const double cpuPerMiB = mib > 0 ? cpu / mib : 0;
        const double peakGrowthMiB = static_cast<double>(hwmAfter - rssBefore) / 1024.0;
        const double rssGrowthMiB = static_cast<double>(rssAfter - rssBefore) / 1024.0;
        const double stallMs = static_cast<double>(longestGapNs) / 1e6;
        const bool allCounted = counted == total;

        std::printf("page          %s, pty %s, baud %d, hex display on, %s, status timer %s\n",
                    qPrintable(QGuiApplication::platformName()), pty.slavePath.c_str(), options.baud,
                    options.hidden ? "hidden" : "shown", statusTimer ? "running" : "NOT RUNNING");
        std::printf("stream        %zu bytes (%.2f MiB) in %zu-byte blocking writes, %zu written%s%s\n",
                    stream.size(), static_cast<double>(stream.size()) / kMiB, options.chunk, written,
                    writeError ? ", write error: " : "", writeError ? std::strerror(writeError) : "");
        std::printf("counted       %" PRId64 " of %" PRId64 " bytes: %s%s\n", static_cast<std::int64_t>(counted),
                    static_cast<std::int64_t>(total), allCounted ? "all counted" : "NOT ALL COUNTED",
                    complete ? "" : " (timed out)");
        std::printf("area tail     %zu bytes shown as hex, %s; edit %d blocks, %lld characters, %lld paints "
                    "during the stream\n",
                    tailBytes, tailIntact ? "equal to the stream's end" : "DIFFERENT FROM THE STREAM'S END", blocks,
                    static_cast<long long>(editLength), paintsDuringStream);
        std::printf("status line   %s\n", qPrintable(statusBox->title()));
        for (const QString& line : statusTrace)
            std::printf("%s\n", qPrintable(line));
        std::printf("wall          %.3f s, %.2f MiB/s\n", wall, wall > 0 ? mib / wall : 0.0);
        std::printf("cpu           %.3f s (user %.3f, system %.3f): writer %.3f, main thread %.3f, reader and rest %.3f\n",
                    cpu, cpuEnd.user - cpuStart.user, cpuEnd.system - cpuStart.system, writerCpu, mainCpu,
                    cpu - writerCpu - mainCpu);
        std::printf("cpu per MiB   %.3f s whole process (target <= %.1f: %s); %.3f s without the writer\n",
                    cpuPerMiB, kTargetCpuPerMiB, Verdict(cpuPerMiB <= kTargetCpuPerMiB),
                    mib > 0 ? (cpu - writerCpu) / mib : 0.0);
        std::printf("memory        VmRSS %lld kB before, %lld kB after; VmHWM %lld kB before, %s, %lld kB after\n",
                    rssBefore, rssAfter, hwmBeforeReset,
                    peakReset ? ("reset to " + std::to_string(hwmAfterReset) + " kB").c_str() : "NOT RESET", hwmAfter);
        std::printf("memory growth peak %.1f MiB (VmHWM after - VmRSS before; target <= %.0f: %s), resident %.1f MiB\n",
                    peakGrowthMiB, kTargetMemoryMiB, Verdict(peakReset && peakGrowthMiB <= kTargetMemoryMiB),
                    rssGrowthMiB);
        std::printf("longest stall %.1f ms at %.3f s (target <= %.0f: %s); %lld probe ticks, gaps over 16 ms %lld, "
                    "over 50 ms %lld, over 100 ms %lld\n",
                    stallMs, static_cast<double>(longestGapAtNs) / 1e9, kTargetStallMs,
                    Verdict(stallMs <= kTargetStallMs), ticks, gapsOver16, gapsOver50, gapsOver100);

        const bool met = cpuPerMiB <= kTargetCpuPerMiB && peakReset && peakGrowthMiB <= kTargetMemoryMiB &&
                         stallMs <= kTargetStallMs;
        std::printf("result        %s\n", !allCounted || !tailIntact ? "FAILED (bytes lost or timed out)"
                                          : met                        ? "all targets met"
                                                                       : "counted all, some targets missed");
        status = !allCounted || !tailIntact ? 1 : 0;
    }
    return status;
}
