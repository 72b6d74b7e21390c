#include "headless.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <optional>
#include <cstdio>
#include <functional>

#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

#include "runmonitor.h"
#include "stabilitytest.h"

namespace {

int g_signalPipe[2] = {-1, -1};
constexpr qint64 kLongestWaitMs = 3600 * 1000;

void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

void Print(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

struct Option {
    const char* name;
    const char* valueName;
    const char* help;
    double minimum;
    double maximum;
    bool whole = true;  // else fractions are allowed
};

const Option kOptions[] = {
    {"port", "PORT", "TCP port the board connects to (default 7200)", 0, 65535},
    {"address", "N", "board address of the open command (default 0)", 0, 255},
    {"channel", "N", "lock channel to open (default 1)", 0, 255},
    {"interval", "MS", "time between opens in ms (default 3000)", 0, 2147483647},
    {"timeout", "MS", "time an open waits for its acknowledgement in ms (default 5000)", 0, 2147483647},
    {"duration", "SECONDS", "stop after this many seconds (default: run until SIGINT/SIGTERM)", 1, 2147483647},
    {"report-every", "S", "with --report: also write the report every S seconds while the run goes (fractions allowed)",
     0.01, 86400, false},
    {"max-p99", "MS", "fail the run (exit status 1) unless the 99th percentile latency is under MS", 0.001, 86400000,
     false},
};

const char kReportHelp[] = R"(
Latency: the time from an open frame's send to its acknowledgement's arrival (monotonic
clock, µs); only an acknowledgement that arrives while its open still waits is measured.
After the summary line a second line gives p50=N p99=N max=N in ms (p50=- p99=- max=-
when nothing was measured). Percentiles come from a fixed histogram (exact below
0.512 ms, within 0.2% above), so memory does not grow with the length of the run.

The report (--report FILE.json) is one JSON object, replaced atomically (a temporary file
in the same folder, flushed, renamed over FILE), at the start, every --report-every S
and at the end. Times are UTC ("2027-01-04T01:02:03.456Z"), durations in ms with three
decimals unless named _s (seconds).

report fields:
  program          "morrowgate"
  report_version   1
  final            true in the report written at the end, false in earlier ones
  started          when the run started
  written          when this report was written
  ended            when the run ended (null until then)
  elapsed_s        seconds from start to written
  settings         port, address, channel, interval_ms, timeout_ms, duration_s
                   (null: no --duration), max_p99_ms (null: no --max-p99)
  board            connected (a board connected during the run), address (the first
                   board's, as the server saw it), id (the device id of its first
                   registration, each byte as the character of its value; null: it
                   did not register), id_hex (the same bytes as "53 49 4D ..."),
                   connected_at, lost (it disconnected while the test ran), lost_at
  counts           opens, acks, errors, heartbeats (as in the summary line),
                   timeouts (opens whose timeout fired), late_acks (acknowledgements
                   no sent open waited for: after its timeout, or unasked)
  latency_ms       count (measured opens), min, mean, p50, p90, p99, max
                   (null without measurements)
  histogram        bands of latency, [{"le_ms": 0.100, "count": N}, ...]: each band
                   holds the latencies above the previous le_ms up to its own, in
                   1-2-5 steps from 0.1 ms to 100 s; the last (le_ms null) the rest
  timeouts         count, listed, list: the first 1000 timeouts as
                   {"open": N (1-based), "at": time, "after_s": seconds from start}
  heartbeat_gap    longest_ms (longest silence between two heartbeats, the first
                   counted from the board's connection; null: fewer than one gap),
                   longest_ended_at, current_ms (silence up to written)
  checks           [{"name", "passed", "message"}]: "board connected", "no board
                   lost", "no errors" and, with --max-p99, "p99 under MS ms"
  exit_status      the run's exit status (null until the end)

The JUnit file (--junit FILE.xml), written atomically at the end, is one <testsuite
name="morrowgate"> with a <testcase> per check (classname "morrowgate.stability"), a
<failure> in each that failed, the board and counters as <properties> and the two
last lines as <system-out>. Neither file is written when the port cannot be created
(exit status 2).
)";

}  // namespace

QString HeadlessUsage() {
    QString text = QStringLiteral(
        "usage: morrowgate --headless [--port 7200] [--address 0] [--channel 1] [--interval 3000]\n"
        "                  [--timeout 5000] [--duration SECONDS] [--log FILE]\n"
        "                  [--report FILE.json [--report-every S]] [--junit FILE.xml] [--max-p99 MS]\n"
        "Runs the stability test without a window: creates the port, starts the test at once and\n"
        "prints every log line. Stops on SIGINT/SIGTERM, after the duration, or when the board is\n"
        "lost. Frame header: LOCK. Summary line: opens=N acks=N errors=N heartbeats=N; an open\n"
        "still waiting at the end counts as an error, and a run no board connected to says so\n"
        "before it. The latency line below follows it as the last one.\n"
        "Exit status: 0 a board connected, no errors and no board lost (and p99 under --max-p99\n"
        "when given), 1 otherwise, 2 the port cannot be created.\n\n");
    for (const auto& o : kOptions)
        text += QStringLiteral("  --%1 %2\n      %3\n")
                    .arg(QLatin1String(o.name), QLatin1String(o.valueName), QString::fromUtf8(o.help));
    text += QStringLiteral("  --log FILE\n      save the log to FILE at the end (GBK, CRLF), as the save button does\n");
    text += QStringLiteral("  --report FILE.json\n      write the run's report to FILE.json (below)\n");
    text += QStringLiteral("  --junit FILE.xml\n      write the run's checks as a JUnit test suite at the end\n");
    text += QString::fromUtf8(kReportHelp);
    return text;
}

int RunHeadless(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addOption(QCommandLineOption(QStringLiteral("headless")));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    for (const auto& o : kOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(o.name), QString(), QString::fromLatin1(o.valueName)));
    for (const char* name : {"log", "report", "junit"})
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("FILE")));
    if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
        Print(stderr, parser.errorText().isEmpty() ? QStringLiteral("morrowgate: unexpected argument ") +
                                                         parser.positionalArguments().join(QLatin1Char(' '))
                                                   : QStringLiteral("morrowgate: ") + parser.errorText());
        Print(stderr, HeadlessUsage());
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        Print(stdout, HeadlessUsage());
        return 0;
    }

    TestValues values;
    int duration = 0;
    std::optional<double> reportEvery;
    std::optional<double> maxP99;
    for (const auto& o : kOptions) {
        const QString name = QString::fromLatin1(o.name);
        if (!parser.isSet(name))
            continue;
        bool ok = false;
        const double v = o.whole ? static_cast<double>(parser.value(name).toLongLong(&ok)) : parser.value(name).toDouble(&ok);
        if (!ok || !(v >= o.minimum && v <= o.maximum)) {
            Print(stderr, QStringLiteral("morrowgate: --%1 takes a number from %2 to %3")
                              .arg(name)
                              .arg(o.minimum, 0, 'f', o.whole ? 0 : 3)
                              .arg(o.maximum, 0, 'f', o.whole ? 0 : 3));
            return 2;
        }
        const int n = static_cast<int>(v);
        if (name == QLatin1String("port"))
            values.servicePort = n;
        else if (name == QLatin1String("address"))
            values.boardAddress = n;
        else if (name == QLatin1String("channel"))
            values.channel = n;
        else if (name == QLatin1String("interval"))
            values.interval = n;
        else if (name == QLatin1String("timeout"))
            values.timeout = n;
        else if (name == QLatin1String("duration"))
            duration = n;
        else if (name == QLatin1String("report-every"))
            reportEvery = v;
        else
            maxP99 = v;
    }
    const QString reportPath = parser.value(QStringLiteral("report"));
    const QString junitPath = parser.value(QStringLiteral("junit"));
    if (reportEvery && reportPath.isEmpty()) {
        Print(stderr, QStringLiteral("morrowgate: --report-every goes with --report FILE.json"));
        return 2;
    }

    StabilityTest test;
    test.Values() = values;
    // Without a log to save, lines are printed and forgotten: a run of millions of opens stays small.
    test.SetKeepsLog(parser.isSet(QStringLiteral("log")));

    morrowgate::RunSettings settings;
    settings.port = values.servicePort;
    settings.address = values.boardAddress;
    settings.channel = values.channel;
    settings.intervalMs = values.interval;
    settings.timeoutMs = values.timeout;
    if (duration > 0)
        settings.durationS = duration;
    settings.maxP99Ms = maxP99;
    RunMonitor monitor(test, settings);
    const auto writeFile = [](const QString& path, const std::string& text) {
        if (!RunMonitor::WriteFile(path, text))
            Print(stderr, QStringLiteral("morrowgate: cannot write %1: %2")
                              .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    };
    const auto writeReport = [&](bool final, std::optional<int> exitStatus) {
        if (!reportPath.isEmpty())
            writeFile(reportPath, monitor.ReportText(final, exitStatus));
    };
    QObject::connect(&test, &StabilityTest::LogAppended, [](const QString& line) {
        Print(stdout, line.endsWith(QStringLiteral("\r\n")) ? line.chopped(2) : line);
    });

    switch (test.CreatePort(StabilityTest::BoardType::FourG)) {
    case StabilityTest::CreateResult::ListenFailed:
        Print(stderr, QStringLiteral("创建服务器出错!"));
        return 2;
    case StabilityTest::CreateResult::StartFailed:
        Print(stderr, QStringLiteral("启动服务出错!"));
        return 2;
    default:
        break;
    }

    bool boardLost = false;
    bool finished = false;
    const auto finish = [&] {
        if (finished)
            return;
        finished = true;
        if (test.IsRunning())
            test.StartStop();
        QCoreApplication::exit(0);
    };
    QObject::connect(&test, &StabilityTest::BoardLost, [&] { boardLost = true; });
    // The lost board's stop arrives as a posted stop; the run ends once it has happened.
    QObject::connect(&test, &StabilityTest::RunningChanged, [&](bool running) {
        if (!running)
            finish();
    });

    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, finish);
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
    }
    // A timer period is a 32-bit count of milliseconds: runs of weeks wait in steps up to a deadline.
    const QDeadlineTimer deadline{std::chrono::seconds(duration)};
    std::function<void()> waitForDeadline = [&] {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            finish();
        else
            QTimer::singleShot(static_cast<int>(std::min<qint64>(left, kLongestWaitMs)), waitForDeadline);
    };
    if (duration > 0)
        waitForDeadline();

    QTimer reportTimer;
    if (reportEvery) {
        QObject::connect(&reportTimer, &QTimer::timeout, [&] { writeReport(false, std::nullopt); });
        reportTimer.start(static_cast<int>(std::llround(*reportEvery * 1000.0)));
    }

    test.StartStop();
    writeReport(false, std::nullopt);
    QCoreApplication::exec();

    // A run cut short while an open waited for its answer must not read as a clean one.
    test.SettlePendingOpen();
    if (parser.isSet(QStringLiteral("log")) && !test.SaveLog(parser.value(QStringLiteral("log"))))
        Print(stderr, QStringLiteral("morrowgate: cannot write ") + parser.value(QStringLiteral("log")));
    const bool boardSeen = test.BoardsConnected() > 0;
    if (!boardSeen)
        Print(stdout, QStringLiteral("no board connected during the run"));
    Print(stdout, QStringLiteral("opens=%1 acks=%2 errors=%3 heartbeats=%4")
                      .arg(test.Opens())
                      .arg(test.Acknowledgements())
                      .arg(test.Errors())
                      .arg(test.Heartbeats()));
    Print(stdout, QString::fromStdString(morrowgate::LatencyLine(monitor.Record())));
    const int status =
        test.Errors() == 0 && !boardLost && boardSeen && morrowgate::ExitStatusOf(monitor.Checks()) == 0 ? 0 : 1;
    writeReport(true, status);
    if (!junitPath.isEmpty())
        writeFile(junitPath, monitor.JUnitText());
    return status;
}
