// startup_bench: start-up to first paint, the way a user starts a program.
//
// By default it starts the real programs side by side, as a user would: the built `quillon` (beside
// this benchmark) and the serial terminal users would pick instead, `/usr/bin/cutecom`
// (scripts/install-deps.sh --bench installs it), each on the same X display (DISPLAY, else an Xvfb
// of its own), in interleaved rounds, each start with a fresh empty HOME, XDG_CONFIG_HOME and
// working folder so that no saved state differs, and the same session bus (DBUS_SESSION_BUS_ADDRESS,
// else a dbus-daemon of its own, as a desktop has one). It watches the display's top-level windows and times
// each start from just before fork to
//   mapped   the first top-level window of that process (_NET_WM_PID) is mapped,
//   exposed  the server asks it to paint (Expose),
//   painted  the process first draws into it (a DAMAGE report), the first paint;
// then ends the program, and prints the medians with the ratio and the goal.
//
// With --pages it compares, inside child processes of its own on the offscreen platform (or the one
// QT_QPA_PLATFORM names), the assistant's main window (CQuillonDlg) as it is with variants of it:
//   lazy   the window as it is: the first tab's page is built before the first paint, each other
//          page when its tab is first shown;
//   eager  the same window with all twelve pages built before the first paint (as it was before
//          pages were built on first show), measured in the same run as the reference;
//   floor  a bare dialog with a tab control of twelve empty tabs: the least a Qt window of this
//          shape costs to start and paint on this machine.
// The parent times each child from just before fork to the child's report of its window's first
// paint (through a pipe).
//
// usage: startup_bench [--rounds N] [--peer PATH]
//        startup_bench --pages [--rounds N]

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
#include "xdisplay.h"

// After Qt's headers: Xlib's macros (None, Bool, Status...) would clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace {

// Against the eager window of the same run: the first paint should come at most this soon.
constexpr double kEagerRatioGoal = 0.5;
// Against the serial terminal users would pick instead, started the same way in the same run.
constexpr double kPeerRatioGoal = 0.5;
constexpr const char* kPeerProgram = "/usr/bin/cutecom";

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


// The moments of one start, in ms after fork; negative when not seen.
struct StartTimes {
    double mapped = -1;
    double exposed = -1;
    double painted = -1;
};

// Windows of the display: every top-level window created is watched for map, expose and drawing
// from its creation on, before its program can map it.
class WindowWatch {
public:
    ~WindowWatch() {
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool Open(const std::string& name, std::string& failure) {
        m_display = XOpenDisplay(name.c_str());
        if (!m_display) {
            failure = "cannot open display " + name;
            return false;
        }
        int damageError = 0;
        if (!XDamageQueryExtension(m_display, &m_damageEvent, &damageError)) {
            failure = "the display has no DAMAGE extension";
            return false;
        }
        // A window may be gone before its events are read; its errors mean nothing here.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        m_pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
        XSync(m_display, False);
        return true;
    }

    // Waits (up to timeoutMs after start) until a top-level window of pid has been drawn into.
    StartTimes Wait(pid_t pid, double start, double timeoutMs) {
        StartTimes times;
        while (times.painted < 0) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                Handle(event, pid, NowMs() - start, times);
            }
            if (times.painted >= 0)
                break;
            const double left = timeoutMs - (NowMs() - start);
            if (left <= 0)
                break;
            pollfd p{ConnectionNumber(m_display), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left) + 1);
        }
        return times;
    }

    // Forgets what earlier starts left (their windows are gone with them).
    void Drain() {
        XSync(m_display, False);
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == DestroyNotify)
                m_windows.erase(event.xdestroywindow.window);
        }
        for (auto& [window, state] : m_windows)
            state.mine = false;
    }

private:
    struct WindowState {
        bool mine = false;  // mapped, of the process being timed
    };

    void Handle(const XEvent& event, pid_t pid, double at, StartTimes& times) {
        const Window root = DefaultRootWindow(m_display);
        if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
            const Window window = event.xcreatewindow.window;
            XSelectInput(m_display, window, StructureNotifyMask | ExposureMask);
            XDamageCreate(m_display, window, XDamageReportNonEmpty);
            XFlush(m_display);
            m_windows[window] = {};
        } else if (event.type == MapNotify && event.xmap.event == root) {
            const auto found = m_windows.find(event.xmap.window);
            if (found != m_windows.end() && PidOf(event.xmap.window) == pid) {
                found->second.mine = true;
                if (times.mapped < 0)
                    times.mapped = at;
            }
        } else if (event.type == Expose) {
            if (Mine(event.xexpose.window) && times.exposed < 0)
                times.exposed = at;
        } else if (event.type == m_damageEvent + XDamageNotify) {
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            if (Mine(damage.drawable) && times.painted < 0)
                times.painted = at;
        } else if (event.type == DestroyNotify && event.xdestroywindow.event == root) {
            m_windows.erase(event.xdestroywindow.window);
        }
    }

    bool Mine(Window window) const {
        const auto found = m_windows.find(window);
        return found != m_windows.end() && found->second.mine;
    }

    pid_t PidOf(Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        pid_t pid = -1;
        if (XGetWindowProperty(m_display, window, m_pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                               &after, &data) == Success &&
            data && format == 32 && count == 1)
            pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        return pid;
    }

    Display* m_display = nullptr;
    int m_damageEvent = 0;
    Atom m_pidAtom = 0;
    std::map<Window, WindowState> m_windows;
};

// Starts program on the display with a fresh HOME and working folder, times it to its first paint
// and ends it.
StartTimes TimeProgram(WindowWatch& watch, const std::string& display, const std::string& bus,
                       const std::string& program) {
    QTemporaryDir home;
    QTemporaryDir work;
    if (!home.isValid() || !work.isValid())
        return {};
    const std::string homePath = home.path().toStdString();
    const std::string configPath = homePath + "/.config";
    const std::string workPath = work.path().toStdString();
    watch.Drain();
    const double start = NowMs();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("HOME", homePath.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", configPath.c_str(), 1);
        ::unsetenv("XDG_CACHE_HOME");
        ::unsetenv("XDG_DATA_HOME");
        ::setenv("XDG_RUNTIME_DIR", homePath.c_str(), 1);  // private (0700), as a session's is
        // What the programs print is theirs, not the figures'.
        if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0) {
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            ::close(quiet);
        }
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        if (::chdir(workPath.c_str()) != 0)
            std::_Exit(126);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    const StartTimes times = pid > 0 ? watch.Wait(pid, start, 30'000) : StartTimes{};
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
            ::usleep(10'000);
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
    }
    return times;
}


void PrintRow(const char* name, const std::vector<double>& values) {
    std::printf("  %-8s %7.1f ms  (", name, Median(values));
    for (double t : values)
        std::printf(" %.1f", t);
    std::printf(" )\n");
}

int RunPages(int rounds) {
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
    for (int k = 0; k < 3; ++k)
        PrintRow(kinds[k], times[k]);
    std::printf("  lazy / eager %.2f (goal <= %.1f: %s); lazy / floor %.2f; eager / floor %.2f\n", lazy / eager,
                kEagerRatioGoal, lazy / eager <= kEagerRatioGoal ? "met" : "MISSED", lazy / floor, eager / floor);
    return 0;
}

int RunPrograms(int rounds, const std::string& peer) {
    const std::string quillon = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quillon").string();
    const std::string programs[] = {quillon, peer};
    for (const auto& program : programs) {
        if (::access(program.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "%s is missing (build quillon; scripts/install-deps.sh --bench installs %s)\n",
                         program.c_str(), kPeerProgram);
            return 1;
        }
    }
    bench::XDisplay display;
    bench::SessionBus bus;
    WindowWatch watch;
    std::string failure;
    if (!display.Open(failure) || !bus.Open(failure) || !watch.Open(display.Name(), failure)) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    std::vector<StartTimes> times[2];
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 2; ++k) {
            // Every other round the peer starts first, so neither always follows the other.
            const int which = round % 2 == 0 ? k : 1 - k;
            const StartTimes t = TimeProgram(watch, display.Name(), bus.Address(), programs[which]);
            if (t.painted < 0) {
                std::fprintf(stderr, "%s did not paint a window (mapped %.1f, exposed %.1f ms)\n",
                             programs[which].c_str(), t.mapped, t.exposed);
                return 1;
            }
            times[which].push_back(t);
        }
    }
    std::printf("start-up to first paint of the real programs, median of %d interleaved rounds, X display %s%s\n",
                rounds, display.Name().c_str(), display.StartedHere() ? " (Xvfb of its own)" : "");
    double painted[2] = {};
    double mapped[2] = {};
    for (int k = 0; k < 2; ++k) {
        std::vector<double> m, e, p;
        for (const auto& t : times[k]) {
            m.push_back(t.mapped);
            e.push_back(t.exposed);
            p.push_back(t.painted);
        }
        std::printf("%s\n", programs[k].c_str());
        PrintRow("mapped", m);
        PrintRow("exposed", e);
        PrintRow("painted", p);
        painted[k] = Median(p);
        mapped[k] = Median(m);
    }
    const double ratio = painted[0] / painted[1];
    std::printf("  quillon / %s first paint %.2f (goal <= %.1f: %s); mapped %.2f\n",
                std::filesystem::path(peer).filename().c_str(), ratio, kPeerRatioGoal,
                ratio <= kPeerRatioGoal ? "met" : "MISSED", mapped[0] / mapped[1]);
    return 0;
}

int Usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--rounds N] [--peer PATH]\n       %s --pages [--rounds N]\n", self, self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return RunChild(argv[2], std::atoi(argv[3]), argc, argv);
    }
    bool pages = false;
    int rounds = 0;
    std::string peer = kPeerProgram;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pages") == 0)
            pages = true;
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--peer") == 0 && i + 1 < argc && !pages)
            peer = argv[++i];
        else
            return Usage(argv[0]);
    }
    return pages ? RunPages(rounds > 0 ? rounds : 5) : RunPrograms(rounds > 0 ? rounds : 10, peer);
}
