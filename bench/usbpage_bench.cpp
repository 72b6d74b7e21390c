// Input reports into the open USB page: a FUSE HID node (the test device) gets 64-byte input
// reports pushed at a steady rate from a feeder thread while the main thread runs the page's event
// loop with hex display on. Prints reports pushed and counted, the window thread's CPU share and
// the event loop's longest stall (a 1 ms probe timer's longest gap).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "dataarea.h"
#include "fakehidfolder.h"
#include "usbdlg.h"

namespace {

double ThreadCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

qint64 ThreadCpuNs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    int rate = 1000;
    int seconds = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rate") == 0)
            rate = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1, std::atoi(argv[i + 1]));
    }
    QApplication app(argc, argv);
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));

    hidtest::FakeHidFolder folder;
    std::string error;
    if (!folder.Plug("hidraw0", hidtest::kVendor64Descriptor, 0x4159, 0x434C, "Lock Config Board", error)) {
        std::fprintf(stderr, "the HID test device cannot be served: %s\n", error.c_str());
        return 2;
    }
    CUsbDlg page(nullptr, folder.Sources());
    page.resize(1000, 700);
    page.show();
    page.findChild<QCheckBox*>(QStringLiteral("id1011"))->setChecked(true);
    page.OnFind();
    page.OnOpenClose();
    if (!page.IsUsbOpen() || !folder.Fake("hidraw0").WaitForWaitingReaders(1)) {
        std::fprintf(stderr, "the page did not open the device\n");
        return 2;
    }

    // The probe: the longest gap between ticks of a 1 ms timer is the longest stall.
    QElapsedTimer clock;
    // The window thread's own CPU time within that gap tells work from waiting for a core.
    qint64 lastTick = 0, longestGapNs = 0, lastCpuNs = 0, longestGapCpuNs = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = ThreadCpuNs();
        if (now - lastTick > longestGapNs) {
            longestGapNs = now - lastTick;
            longestGapCpuNs = cpu - lastCpuNs;
        }
        lastTick = now;
        lastCpuNs = cpu;
    });

    const long total = static_cast<long>(rate) * seconds;
    std::atomic<long> pushed{0};
    std::atomic<bool> fed{false};
    std::vector<std::uint8_t> report(64);
    const double cpuBefore = ThreadCpuSeconds();
    clock.start();
    lastCpuNs = ThreadCpuNs();
    probe.start(1);
    std::thread feeder([&] {
        const auto start = std::chrono::steady_clock::now();
        const auto period = std::chrono::nanoseconds(1'000'000'000LL / rate);
        std::vector<std::uint8_t> bytes(64);
        for (long i = 0; i < total; ++i) {
            std::this_thread::sleep_until(start + period * i);
            for (std::size_t k = 0; k < bytes.size(); ++k)
                bytes[k] = static_cast<std::uint8_t>(i + static_cast<long>(k));
            if (folder.Fake("hidraw0").PushInput(bytes))
                ++pushed;
        }
        fed = true;
    });
    const qint64 expected = total * 64;
    QElapsedTimer drain;
    while (!fed || page.ReportArea()->Total() < static_cast<qint64>(pushed) * 64) {
        // Sleeps until something happens (the probe ticks every millisecond), as a window's loop does.
        app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (fed && !drain.isValid())
            drain.start();
        if (drain.isValid() && drain.elapsed() > 5000)
            break;
    }
    const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double cpu = ThreadCpuSeconds() - cpuBefore;
    probe.stop();
    feeder.join();
    const qint64 counted = page.ReportArea()->Total();
    std::printf("reports       %ld pushed of %ld (64 bytes each, %d per second for %d s)\n", pushed.load(), total, rate,
                seconds);
    std::printf("counted       %lld of %lld bytes: %s\n", static_cast<long long>(counted),
                static_cast<long long>(expected), counted == expected ? "every report" : "REPORTS LOST");
    std::printf("window thread %.3f s CPU in %.3f s wall: %.1f %%\n", cpu, wall, wall > 0 ? 100.0 * cpu / wall : 0.0);
    std::printf("longest stall %.1f ms, the window thread ran %.1f ms of it (target <= 100: %s)\n",
                static_cast<double>(longestGapNs) / 1e6, static_cast<double>(longestGapCpuNs) / 1e6,
                longestGapNs <= 100'000'000 ? "met" : "MISSED");
    page.OnOpenClose();
    return counted == expected && longestGapNs <= 100'000'000 ? 0 : 1;
}
