// Received bytes through the serial monitor page: a paced record source stands for sermond and
// hands over "received" records at a steady byte rate (92160 B/s by default, a 921600-baud line)
// while the main thread runs the page's event loop. The delivery task makes one row per 40 ms.
// Prints rows and bytes shown, the window thread's and the whole process's CPU share.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include "comadvancemonitordlg.h"
#include "listctrlex.h"
#include "sermondriver.h"

namespace {

double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Pace {
    long rate = 92160;  // bytes per second
    long record = 64;   // bytes per record
    long total = 0;     // bytes to hand over
};

// Records of received bytes at the pace, then nothing until stopped.
class PacedSource : public monitor::MonitorRecordSource {
public:
    explicit PacedSource(Pace pace) : m_pace(pace), m_start(std::chrono::steady_clock::now()) {}

    Result WaitRecord(std::size_t& size) override {
        const long left = m_pace.total - m_sent;
        const auto due = left > 0 ? m_start + std::chrono::nanoseconds(1'000'000'000LL * m_sent / m_pace.rate)
                                  : std::chrono::steady_clock::time_point::max();
        std::unique_lock lock(m_mutex);
        if (m_changed.wait_until(lock, due, [&] { return m_stopped; }))
            return Result::Ended;
        size = 24 + static_cast<std::size_t>(std::min(left, m_pace.record));
        return Result::Done;
    }
    Result ReadRecord(std::size_t size, std::uint8_t& type, std::vector<std::uint8_t>& data) override {
        type = monitor::MonitorTasks::kReceivedRecord;
        data.resize(size - 24);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>('0' + (m_sent + static_cast<long>(i)) % 64);
        m_sent += static_cast<long>(data.size());
        return Result::Done;
    }
    void Stop() override {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }

private:
    Pace m_pace;
    std::chrono::steady_clock::time_point m_start;
    long m_sent = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
};

class PacedDriver : public monitor::SerMonDriver {
public:
    explicit PacedDriver(Pace pace) : m_pace(pace) {}
    bool OpenDevice() override { return true; }
    bool DeviceOpen() const override { return true; }
    bool ServiceAnswers() const override { return true; }
    void CloseDevice() override {}
    platform::SermonInstallStep StartService() override { return platform::SermonInstallStep::Done; }
    platform::SermonRemoveStep StopService() override { return platform::SermonRemoveStep::Done; }
    platform::SermonStatus StartMonitor(const std::string&, std::uint32_t& context) override {
        context = 1;
        return platform::SermonStatus::Ok;
    }
    platform::SermonStatus StopMonitor(std::uint32_t) override { return platform::SermonStatus::Ok; }
    std::unique_ptr<monitor::MonitorRecordSource> Records(std::uint32_t) override {
        return std::make_unique<PacedSource>(m_pace);
    }

private:
    Pace m_pace;
};

}  // namespace

int main(int argc, char** argv) {
    Pace pace;
    int seconds = 30;
    bool hex = false;
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (std::strcmp(argv[i], "--rate") == 0 && value)
            pace.rate = std::max(1L, std::atol(argv[++i]));
        else if (std::strcmp(argv[i], "--record") == 0 && value)
            pace.record = std::clamp(std::atol(argv[++i]), 1L, 4072L);
        else if (std::strcmp(argv[i], "--seconds") == 0 && value)
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--hex") == 0)
            hex = true;
    }
    pace.total = pace.rate * seconds;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CComAdvanceMonitorDlg page(nullptr, std::make_unique<PacedDriver>(pace));
    page.resize(900, 600);
    if (!std::getenv("BENCH_HIDDEN")) page.show();
    page.findChild<QCheckBox*>(QStringLiteral("id1010"))->setChecked(hex);
    CListCtrlEx* list = page.List();

    const double windowBefore = CpuSeconds(RUSAGE_THREAD);
    const double processBefore = CpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    page.findChild<QPushButton*>(QStringLiteral("id1007"))->click();
    // Rows are counted as they come, so the count costs nothing at the end.
    long shown = 0;
    int counted = 0;
    const qint64 limitMs = static_cast<qint64>(seconds) * 1000 + 5000;
    // Wakes the loop now and then when nothing comes, so it can see the time is up.
    QTimer wake;
    wake.start(200);
    while (shown < pace.total && clock.elapsed() < limitMs) {
        // Sleeps until something happens, as a window's event loop does.
        app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        for (; counted < list->RowCount(); ++counted)
            shown += list->Text(counted, 2).toLong();
    }
    const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double window = CpuSeconds(RUSAGE_THREAD) - windowBefore;
    const double process = CpuSeconds(RUSAGE_SELF) - processBefore;
    page.findChild<QPushButton*>(QStringLiteral("id1012"))->click();

    std::printf("stream        %ld bytes at %ld B/s in records of %ld bytes, %s rows\n", pace.total, pace.rate,
                pace.record, hex ? "hex" : "text");
    std::printf("rows          %d (%.1f per second)\n", counted, counted / wall);
    std::printf("shown         %ld of %ld bytes: %s\n", shown, pace.total, shown == pace.total ? "all" : "BYTES MISSING");
    std::printf("window thread %.3f s CPU in %.3f s wall: %.1f %%\n", window, wall, 100.0 * window / wall);
    std::printf("whole page    %.3f s CPU (window thread and both tasks): %.1f %%\n", process, 100.0 * process / wall);
    return shown == pace.total ? 0 : 1;
}
