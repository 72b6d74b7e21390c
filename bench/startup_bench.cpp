// startup_bench: the assistant's main window (CQuillonDlg) from the start of a fresh process to its
// first paint, the way a user starts it, on the offscreen platform (or the display QT_QPA_PLATFORM
// names).
//
// Every round starts three child processes of this program, one after the other, each in its own
// empty settings folder and working folder:
//   lazy   the window as it is: the first tab's page is built before the first paint, each other
//          page when its tab is first shown;
//   eager  the same window with all twelve pages built before the first paint (as it was before
//          pages were built on first show), measured in the same run as the reference;
//   floor  a bare dialog with a tab control of twelve empty tabs: the least a Qt window of this
//          shape costs to start and paint on this machine.
// The parent times each child from just before fork to the child's report of its window's first
// paint (through a pipe), and prints the medians of the rounds with the ratios.
//
// usage: startup_bench [--rounds N]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "quillondlg.h"

namespace {

// Against the eager window of the same run: the first paint should come at most this soon.
constexpr double kEagerRatioGoal = 0.5;

double NowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Tells the parent, once, that the watched window painted.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(int fd) : m_fd(fd) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_fd >= 0) {
            const char done = 'P';
            [[maybe_unused]] const auto n = ::write(m_fd, &done, 1);
            ::close(m_fd);
            m_fd = -1;
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int m_fd;
};

int RunChild(const std::string& kind, int reportFd, int argc, char** argv) {
    QApplication app(argc, argv);
    FirstPaint painted(reportFd);
    if (kind == "floor") {
        QDialog window;
        auto* layout = new QVBoxLayout(&window);
        auto* tabs = new QTabWidget(&window);
        layout->addWidget(tabs);
        for (int i = 0; i < CQuillonDlg::kPageCount; ++i)
            tabs->addTab(new QWidget(tabs), QStringLiteral("页%1").arg(i));
        window.resize(1010, 640);
        window.installEventFilter(&painted);
        window.show();
        return app.exec();
    }
    CQuillonDlg window;
    if (kind == "eager") {
        for (int tab = 0; tab < CQuillonDlg::kPageCount; ++tab)
            window.Page(tab);
    }
    window.installEventFilter(&painted);
    window.show();
    return app.exec();
}

// Milliseconds from fork to the child's first paint; negative when it failed.
double TimeChild(const char* self, const std::string& kind) {
    QTemporaryDir config;
    QTemporaryDir work;
    int fds[2];
    if (!config.isValid() || !work.isValid() || ::pipe(fds) != 0)
        return -1;
    const std::string configPath = config.path().toStdString();
    const std::string workPath = work.path().toStdString();
    const std::string fd = std::to_string(fds[1]);
    const double start = NowMs();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::setenv("XDG_CONFIG_HOME", configPath.c_str(), 1);
        if (::chdir(workPath.c_str()) != 0)
            std::_Exit(126);
        ::execl(self, self, "--child", kind.c_str(), fd.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(fds[1]);
    char done = 0;
    pollfd p{fds[0], POLLIN, 0};
    const bool painted = ::poll(&p, 1, 60'000) == 1 && ::read(fds[0], &done, 1) == 1;
    const double elapsed = NowMs() - start;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return painted ? elapsed : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return RunChild(argv[2], std::atoi(argv[3]), argc, argv);
    }
    int rounds = 5;
    if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0)
        rounds = std::max(1, std::atoi(argv[2]));
    else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--rounds N]\n", argv[0]);
        return 2;
    }
    const char* kinds[] = {"lazy", "eager", "floor"};
    std::vector<double> times[3];
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 3; ++k) {
            const double ms = TimeChild("/proc/self/exe", kinds[k]);
            if (ms < 0) {
                std::fprintf(stderr, "the %s window did not paint\n", kinds[k]);
                return 1;
            }
            times[k].push_back(ms);
        }
    }
    const double lazy = Median(times[0]);
    const double eager = Median(times[1]);
    const double floor = Median(times[2]);
    std::printf("start-up to first paint, median of %d interleaved rounds (%s platform)\n", rounds,
                qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ? qgetenv("QT_QPA_PLATFORM").constData() : "offscreen");
    for (int k = 0; k < 3; ++k) {
        std::printf("  %-6s %7.1f ms  (", kinds[k], Median(times[k]));
        for (double t : times[k])
            std::printf(" %.1f", t);
        std::printf(" )\n");
    }
    std::printf("  lazy / eager %.2f (goal <= %.1f: %s); lazy / floor %.2f; eager / floor %.2f\n", lazy / eager,
                kEagerRatioGoal, lazy / eager <= kEagerRatioGoal ? "met" : "MISSED", lazy / floor, eager / floor);
    return 0;
}
