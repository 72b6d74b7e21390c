// serialport_bench: a burst written at full speed into the board's side of a pty, received through
// CSerialPort whose owner is a uikit::HandOver on the main thread; the handler takes the bytes one by
// one, as the lock tools do. Prints throughput, hand-overs and CPU time (all threads, and split into
// the writer, the main thread and the rest, which is the monitor thread).
//
// usage: serialport_bench [--bytes N] [--baud RATE]

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "handover.h"
#include "serialdevice.h"
#include "serialport.h"

namespace {

// Upper limit on the wait for the burst. If bytes go missing, the handler never counts up to the
// full size, so this timer is what ends the event loop.
constexpr int kTimeoutMs = 60'000;
constexpr std::size_t kWriteChunk = 64 * 1024;

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Adds user and system time. RUSAGE_SELF covers every thread of the process, RUSAGE_THREAD just
// the calling one, so a thread's own figure has to be read on that thread.
double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// xorshift: lost, doubled or reordered bytes all break the sequence.
std::vector<std::uint8_t> MakeBurst(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    // The seed must not be zero, because xorshift maps 0 to 0 and every byte would be the same.
    // Being fixed, it gives the same burst on every run.
    std::uint32_t x = 2463534242u;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t size = 1 << 20;
    int baud = 115200;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--bytes" && i + 1 < argc) {
            size = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--baud" && i + 1 < argc) {
            baud = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--bytes N] [--baud RATE]\n", argv[0]);
            return 2;
        }
    }

    QCoreApplication app(argc, argv);
    platform::PtyPair pty;
    int error = 0;
    if (!platform::OpenPtyPair(pty, error)) {
        std::fprintf(stderr, "openpty: %s\n", platform::ErrorText(error).c_str());
        return 2;
    }
    pty.slave.Reset();  // CSerialPort is the only reader

    const std::vector<std::uint8_t> burst = MakeBurst(size);
    std::vector<std::uint8_t> received;
    // Reserved up front so that push_back in the handler does not reallocate while the clock runs.
    received.reserve(size);
    std::uint64_t deliveries = 0;
    QEventLoop loop;
    uikit::HandOver owner;
    // Declared after everything the handler captures by reference, so the port is destroyed first
    // and those objects outlive it.
    CSerialPort port;
    const bool opened = port.Initialise(
        &owner,
        [&](const std::uint8_t* bytes, std::size_t count, int) {
            ++deliveries;
            for (std::size_t i = 0; i < count; ++i)
                received.push_back(bytes[i]);
            if (received.size() >= size)
                loop.quit();
        },
        1, pty.slavePath, baud, [](const std::string& text) { std::fprintf(stderr, "%s", text.c_str()); });
    if (!opened || !port.StartMonitor()) {
        std::fprintf(stderr, "cannot open %s\n", pty.slavePath.c_str());
        return 2;
    }

    // The baselines are taken once the port is open and monitored, which keeps the set-up cost out
    // of the figures.
    const double cpuStart = CpuSeconds(RUSAGE_SELF);
    const double mainStart = CpuSeconds(RUSAGE_THREAD);
    const auto start = std::chrono::steady_clock::now();
    double writerCpu = 0;
    // The burst needs its own thread, since the main thread has to run the event loop for the
    // handler to be called.
    std::thread writer([&] {
        const double begin = CpuSeconds(RUSAGE_THREAD);
        std::size_t done = 0;
        while (done < burst.size()) {
            const ssize_t n =
                ::write(pty.master.Get(), burst.data() + done, std::min(kWriteChunk, burst.size() - done));
            if (n <= 0)
                break;
            // A write may take fewer bytes than offered; the next one goes on from there.
            done += static_cast<std::size_t>(n);
        }
        // A plain double is enough, because main reads it only after the join.
        writerCpu = CpuSeconds(RUSAGE_THREAD) - begin;
    });
    QTimer::singleShot(kTimeoutMs, &loop, &QEventLoop::quit);
    // With --bytes 0 the handler has nothing to count, and entering the loop would just sit out
    // the timeout.
    if (received.size() < size)
        loop.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mainCpu = CpuSeconds(RUSAGE_THREAD) - mainStart;
    writer.join();
    // Read after the join, so the total includes the whole of the writer's time.
    const double cpu = CpuSeconds(RUSAGE_SELF) - cpuStart;
    port.Close();

    const bool intact = received == burst;
    std::printf("bytes        %zu of %zu, %s\n", received.size(), size, intact ? "all in order" : "MISMATCH");
    std::printf("wall         %.3f s\n", wall);
    std::printf("throughput   %.0f bytes/s\n", static_cast<double>(received.size()) / wall);
    std::printf("hand-overs   %" PRIu64 " (%.0f bytes each on average)\n", deliveries,
                deliveries ? static_cast<double>(received.size()) / static_cast<double>(deliveries) : 0.0);
    // The monitor thread's share is what remains: 0.50 s in all, less 0.05 s for the writer and
    // 0.30 s for main, leaves 0.15 s.
    std::printf("cpu          %.3f s in all (writer %.3f s, main thread %.3f s, monitor thread %.3f s)\n", cpu,
                writerCpu, mainCpu, cpu - writerCpu - mainCpu);
    // 1 means the bytes differ; 2 is kept for bad arguments and failed set-up.
    return intact ? 0 : 1;
}
