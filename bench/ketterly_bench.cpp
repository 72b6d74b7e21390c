// ketterly_bench: simulated 4G lock boards against the TCP server of the Ketterly console window
// (CVarnelDlg) on loopback.
//
// The process forks before any thread or Qt object exists; the child simulates the boards
// (boardload). The parent works in a temporary directory holding config.ini ("HEAD=LOCK"), creates
// a QApplication on the offscreen platform and the console window, lets the window's server listen
// on a free port (control id1010 set to 0, button id1002 pressed) and connects every board to it.
// Then each board sends one heartbeat per second for --load-seconds; the server's loop thread
// answers each one at once and the window (main thread) logs it with its batch.
//
// The load phase is then repeated against the floor (boardload's minimal single-thread epoll server
// that answers the heartbeats itself) in the same run, and the two process CPU figures are printed
// side by side with their ratio and the goal.
//
// Reported: replies and their latency as the boards see them, the window (main) thread's CPU time
// per heartbeat received, the whole process's CPU, and whether every heartbeat reached the window:
// its receive counter id1008 ("接收区：已接收%d字节") must equal the heartbeat size times the
// heartbeats received. The receive area itself keeps only its last lines, so it is checked on
// those alone.

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QStringList>

#include "boardload.h"
#include "messagebox.h"
#include "tcpsocket.h"
#include "varneldlg.h"

namespace {

using boardload::Between;
using boardload::BoardProcess;
using boardload::Command;
using boardload::CpuSample;
using boardload::CpuWindow;
using boardload::LoadResult;
using boardload::NowNs;
using boardload::Op;
using boardload::Reply;
using boardload::RunEvents;
using boardload::SampleCpu;

constexpr int kSettleMs = 500;  // pause between connecting and measuring, and after the load
const char kConfigText[] = "HEAD=LOCK";

struct Options {
    int boards = boardload::kDefaultBoards;
    int loadSeconds = 20;
    int connectIntervalUs = boardload::kDefaultConnectIntervalUs;
    bool hidden = false;
};

void PrintUsage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--boards N] [--load-seconds S] [--connect-interval-us U] [--hidden]\n"
                 "  --boards N        simulated boards (1..%d, default 500)\n"
                 "  --load-seconds S  heartbeat phase, one heartbeat per board per second (default 20)\n"
                 "  --connect-interval-us U  pause between board connects (default 2000; 0 = back to back)\n"
                 "  --hidden          do not show the console window (it is shown offscreen by default)\n",
                 program, CVarnelDlg::kServerSlots);
}

bool ParseOptions(int argc, char** argv, Options& options) {
    boardload::BoardOptions boards;
    for (int i = 1; i < argc; ++i) {
        switch (boardload::ParseBoardOption(argc, argv, i, CVarnelDlg::kServerSlots, boards)) {
        case boardload::ArgMatch::Taken:
            continue;
        case boardload::ArgMatch::Bad:
            return false;
        case boardload::ArgMatch::NotMine:
            break;
        }
        const std::string arg = argv[i];
        if (arg == "--load-seconds" && i + 1 < argc) {
            if (!boardload::ParseInt(argv[++i], 1, 3600, options.loadSeconds))
                return false;
        } else if (arg == "--hidden") {
            options.hidden = true;
        } else {
            return false;
        }
    }
    options.boards = boards.boards;
    options.connectIntervalUs = boards.connectIntervalUs;
    return true;
}

// The temporary working directory with the console's configuration file.
class WorkDirectory {
public:
    bool Enter() {
        char path[] = "/tmp/ketterly_bench.XXXXXX";
        if (::mkdtemp(path) == nullptr)
            return false;
        m_path = path;
        m_config = m_path + "/config.ini";
        const int fd = ::open(m_config.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const bool written = boardload::WriteAll(fd, kConfigText, sizeof kConfigText - 1);
        ::close(fd);
        return written && ::chdir(m_path.c_str()) == 0;
    }

    const std::string& Path() const { return m_path; }

    ~WorkDirectory() {
        if (m_path.empty())
            return;
        [[maybe_unused]] const int left = ::chdir("/");
        ::unlink(m_config.c_str());
        ::rmdir(m_path.c_str());
    }

private:
    std::string m_path;
    std::string m_config;
};

struct Report {
    bool ok = true;
    std::string failure;
    int port = -1;
    bool headerLoaded = false;
    int connected = 0;
    double connectMs = 0;
    double listFullMs = 0;
    int listEntries = 0;
    int serverConnected = 0;
    int threads = 0;
    QString labelBefore;
    QString labelAfter;
    long long labelBytes = -1;
    std::size_t heartbeatSize = 0;
    int logLines = 0;
    int logReplyLines = 0;
    CpuWindow load;    // exactly the heartbeat phase
    CpuWindow served;  // from the first heartbeat until every reply was in (window thread sampled)
    LoadResult boards;
    QStringList messages;
    double teardownMs = 0;
    bool floorRan = false;
    CpuWindow floorLoad;
    LoadResult floorBoards;
};

// Against the floor under the same load: process CPU at most this many times the floor's.
constexpr double kFloorCpuRatioGoal = 1.5;

bool Fail(Report& report, const std::string& why) {
    report.ok = false;
    report.failure = why;
    return false;
}

// The number in "接收区：已接收%d字节"; -1 when the text has another form.
long long ReceivedBytes(const QString& text) {
    const QString prefix = QStringLiteral("接收区：已接收");
    const QString suffix = QStringLiteral("字节");
    if (!text.startsWith(prefix) || !text.endsWith(suffix))
        return -1;
    bool ok = false;
    const long long value = text.mid(prefix.size(), text.size() - prefix.size() - suffix.size()).toLongLong(&ok);
    return ok ? value : -1;
}

bool RunConsole(const Options& options, CVarnelDlg& dialog, BoardProcess& boards, Report& report) {
    auto* portBox = dialog.findChild<QSpinBox*>(QStringLiteral("id1010"));
    auto* startButton = dialog.findChild<QPushButton*>(QStringLiteral("id1002"));
    auto* clientList = dialog.findChild<QComboBox*>(QStringLiteral("id1019"));
    auto* receivedLabel = dialog.findChild<QLabel*>(QStringLiteral("id1008"));
    if (portBox == nullptr || startButton == nullptr || clientList == nullptr || receivedLabel == nullptr)
        return Fail(report, "controls id1010, id1002, id1019 or id1008 not found");
    report.headerLoaded = dialog.FrameHeader() == boardload::kHeader;
    if (!report.headerLoaded)
        return Fail(report, "the window did not load the frame header LOCK from config.ini");

    portBox->setValue(0);
    startButton->click();
    if (!dialog.ServerRunning() || dialog.Server() == nullptr)
        return Fail(report, "the window's server did not start");
    report.port = dialog.Server()->Port();

    Command command;
    command.op = Op::Connect;
    command.port = report.port;
    command.intervalUs = options.connectIntervalUs;
    Reply reply;
    const std::int64_t connectStart = NowNs();
    if (!boards.Send(command) || !boards.AwaitReply(reply, boardload::kConnectTimeoutMs))
        return Fail(report, "board simulator did not answer the connect request");
    report.connected = reply.connected;
    report.connectMs = reply.connectMs;
    if (reply.connected != options.boards)
        return Fail(report, "boards connected " + std::to_string(reply.connected) + "/" +
                                std::to_string(options.boards) + ", error " + std::to_string(reply.error));
    const auto allListed = [&] {
        return clientList->count() >= options.boards && dialog.Server() != nullptr &&
               dialog.Server()->ConnectedCount() >= options.boards;
    };
    const bool listed = boardload::WaitUntil(allListed, boardload::kConnectTimeoutMs, true);
    report.listFullMs = static_cast<double>(NowNs() - connectStart) / 1e6;
    report.listEntries = clientList->count();
    report.serverConnected = dialog.Server() != nullptr ? dialog.Server()->ConnectedCount() : -1;
    if (!listed)
        return Fail(report, "client list has " + std::to_string(report.listEntries) + " entries, server " +
                                std::to_string(report.serverConnected) + " connected");
    RunEvents(kSettleMs);
    report.threads = boardload::ThreadCount();
    report.labelBefore = receivedLabel->text();

    // Load: the boards send heartbeats; the window answers and logs them on this thread.
    const boardload::ThreadCpu windowThread = boardload::ThreadCpu::Current();
    command.op = Op::Load;
    command.seconds = options.loadSeconds;
    if (!boards.Send(command))
        return Fail(report, "board simulator gone before the load phase");
    const CpuSample loadStart = SampleCpu(&windowThread);
    RunEvents(options.loadSeconds * 1000);
    report.load = Between(loadStart, SampleCpu(&windowThread));
    if (!boards.AwaitReply(reply, boardload::kGraceMs + 30'000))
        return Fail(report, "board simulator did not report the load phase");
    report.boards = reply.load;
    RunEvents(kSettleMs);  // anything still handed over is shown
    report.served = Between(loadStart, SampleCpu(&windowThread));

    report.heartbeatSize = boardload::HeartbeatFrame().size();
    report.labelAfter = receivedLabel->text();
    report.labelBytes = ReceivedBytes(report.labelAfter);
    for (const QString& line : dialog.ReceiveText().split(QStringLiteral("\r\n"))) {
        if (line.isEmpty())
            continue;  // after the last line break
        ++report.logLines;
        if (line.contains(QStringLiteral("服务器自动回复心跳")))
            ++report.logReplyLines;
    }
    return true;
}

const char* Verdict(bool met) {
    return met ? "met" : "MISSED";
}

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

void PrintReport(const Options& options, const Report& report) {
    std::printf("\n== ketterly_bench: %d boards on the Ketterly console's TCP server (CVarnelDlg, %s), 127.0.0.1, "
                "%u cores ==\n",
                options.boards, options.hidden ? "hidden" : "shown offscreen", std::thread::hardware_concurrency());
    if (!report.ok)
        std::printf("FAILED: %s\n", report.failure.c_str());
    if (!report.messages.isEmpty())
        std::printf("messages shown by the window: %s\n",
                    report.messages.join(QStringLiteral(" | ")).toUtf8().constData());
    if (report.connected > 0)
        std::printf("connect: %d/%d boards, one every %d us, port %d: connected in %.0f ms, client list id1019 "
                    "%d entries and ConnectedCount=%d after %.0f ms, process threads=%d\n",
                    report.connected, options.boards, options.connectIntervalUs, report.port, report.connectMs,
                    report.listEntries, report.serverConnected, report.listFullMs, report.threads);
    if (!report.ok) {
        std::fflush(stdout);
        return;
    }
    const auto& b = report.boards;
    const std::uint64_t lost = b.sent >= b.received ? b.sent - b.received : 0;
    // Every heartbeat the boards sent reached the window: loopback TCP on connections that stayed up.
    const std::uint64_t heard = b.disconnects == 0 ? b.sent : 0;
    std::printf("load: heartbeats=%" PRIu64 " replies=%" PRIu64 " lost=%" PRIu64
                " p50=%uus p99=%uus max=%uus load_window=%ds [lost 0 %s]\n",
                b.sent, b.received, lost, b.p50Us, b.p99Us, b.maxUs, options.loadSeconds, Verdict(lost == 0));

    const auto& s = report.served;
    const double perHeartbeatUs = heard > 0 ? s.threadMs * 1000.0 / static_cast<double>(heard) : 0;
    std::printf("window_thread: cpu=%.1fms (user=%.0fms sys=%.0fms) over %.1f s from the first heartbeat to the "
                "last reply = %.1f us per heartbeat received (%" PRIu64 "), %.2f%% of one core\n",
                s.threadMs, s.threadUserMs, s.threadSystemMs, s.wallMs / 1000.0, perHeartbeatUs, heard,
                s.wallMs > 0 ? 100.0 * s.threadMs / s.wallMs : 0.0);
    const auto& l = report.load;
    std::printf("process: cpu=%.2f%% of one core over the %d s load window (user=%.1fms sys=%.1fms); window thread "
                "%.1fms of it (%.0f%%)\n",
                l.percent, options.loadSeconds, l.userMs, l.systemMs, l.threadMs,
                l.userMs + l.systemMs > 0 ? 100.0 * l.threadMs / (l.userMs + l.systemMs) : 0.0);

    const long long expectedBytes = static_cast<long long>(report.heartbeatSize) * static_cast<long long>(heard);
    const bool counted = heard > 0 && report.labelBytes == expectedBytes;
    const int keptPairs = CVarnelDlg::kReceiveLines / 2;  // a data line and a reply line per heartbeat
    const int expectedReplyLines =
        static_cast<int>(std::min<std::uint64_t>(heard, static_cast<std::uint64_t>(keptPairs)));
    std::printf("logged: id1008 \"%s\" = %lld bytes, expected %zu x %" PRIu64 " heartbeats = %lld [%s]; receive area "
                "keeps %d lines: %d of them contain \"服务器自动回复心跳\" (expected %d) [%s]\n",
                report.labelAfter.toUtf8().constData(), report.labelBytes, report.heartbeatSize, heard, expectedBytes,
                Verdict(counted), report.logLines, report.logReplyLines, expectedReplyLines,
                Verdict(report.logReplyLines == expectedReplyLines));
    std::printf("detail: id1008 before load \"%s\"; boards bad_replies=%" PRIu64 " send_failures=%" PRIu64
                " disconnects=%" PRIu64 "; window teardown %.0f ms\n",
                report.labelBefore.toUtf8().constData(), b.badReplies, b.sendFailures, b.disconnects,
                report.teardownMs);
    const double other = boardload::OtherActivity(l, l.percent + b.cpuPercent);
    std::printf("host: busy during load window=%.1f%% of one core (this process %.1f%%, boards process %.1f%%); other "
                "activity ~%.1f%%%s\n",
                l.hostPercent, l.percent, b.cpuPercent, other,
                other > 5 ? "  WARNING: machine not quiet, figures disturbed" : "");
    if (report.floorRan) {
        const auto& f = report.floorBoards;
        const double ratio = report.floorLoad.percent > 0 ? l.percent / report.floorLoad.percent : 0;
        std::printf("side by side: process cpu console %.2f%% vs epoll floor %.2f%% of one core (floor replies=%" PRIu64
                    " p99=%uus): ratio %.2f (goal <= %.1f: %s)\n",
                    l.percent, report.floorLoad.percent, f.received, f.p99Us, ratio, kFloorCpuRatioGoal,
                    Verdict(ratio <= kFloorCpuRatioGoal));
    }
    std::fflush(stdout);
}

bool Passed(const Report& report) {
    if (!report.ok)
        return false;
    const auto& b = report.boards;
    const long long expectedBytes = static_cast<long long>(report.heartbeatSize) * static_cast<long long>(b.sent);
    return b.disconnects == 0 && b.sent == b.received && report.labelBytes == expectedBytes;
}

int RunWindow(const Options& options, int argc, char** argv, BoardProcess& boards) {
    WorkDirectory directory;
    if (!directory.Enter()) {
        std::perror("temporary directory with config.ini");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    uikit::MessageRecorder recorder;  // a message box would stop the window; it is recorded instead
    Report report;
    {
        auto dialog = std::make_unique<CVarnelDlg>();
        if (!options.hidden)
            dialog->show();
        RunConsole(options, *dialog, boards, report);
        const std::int64_t teardownStart = NowNs();
        dialog.reset();
        report.teardownMs = static_cast<double>(NowNs() - teardownStart) / 1e6;
    }
    report.messages = recorder.Texts();
    Command command;
    command.op = Op::CloseAll;
    Reply reply;
    boards.Request(command, reply);
    if (report.ok)
        RunFloor(options, boards, report);
    PrintReport(options, report);
    return Passed(report) ? 0 : 1;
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
    if (!boards.Start(options.boards))
        return 1;
    const int code = RunWindow(options, argc, argv, boards);
    if (!boards.Finish()) {
        std::fprintf(stderr, "board simulator ended abnormally\n");
        return code != 0 ? code : 1;
    }
    return code;
}
