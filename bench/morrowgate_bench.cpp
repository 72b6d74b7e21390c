// morrowgate_bench: memory of a long headless stability run.
//
// Starts the headless runner against one simulated board (locksim tcp, quiet) at a short interval
// and an immediate acknowledgement, so an hour of opens at the default pace of a fast bench goes by
// in minutes, and follows the run through its own periodic report. It samples the runner's
// resident set (VmRSS) as the opens go by and prints it at the start, at every tenth of the opens
// and at the end, side by side with the ratio end/start, then the final report's figures. The
// runner keeps no log (no --log), as a long unattended run would. The runner's pace timer is never
// faster than 10 ms, so this is about 100 opens a second.
//
// With --simulated the same engine and monitor run in this process with the timers' handlers called
// directly, as the tests do (an open as soon as the last one is answered, each a simulated ms; a
// real board on loopback answers, leaves every --drop-every'th open unanswered, whose timeout is
// then called, and beats every 10000 opens), the report written every 5000 opens: a million opens
// of a 1 ms run take a minute instead of hours. Memory is this process's resident set.
//
//   morrowgate_bench [--opens 1000000] [--interval 1] [--ack-delay 0] [--every 5]
//   morrowgate_bench --simulated [--opens 1000000] [--drop-every 1000]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "lockframe.h"
#include "numberedtimers.h"
#include "runmonitor.h"
#include "socketutil.h"
#include "stabilitytest.h"

namespace {

struct Sample {
    long long opens;
    long long rssKb;
    double seconds;
};

long long StatusKb(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

QJsonObject Report(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

long long Count(const QJsonObject& report, const char* group, const char* name) {
    return static_cast<long long>(report.value(QLatin1String(group)).toObject().value(QLatin1String(name)).toDouble());
}

int FreePort() {
    int error = 0;
    const platform::UniqueFd probe = platform::ListenTcp4(0, 1, error);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (!probe.Valid() || ::getsockname(probe.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// Resident set at the start, the middle and the end, and the final report's figures.
void PrintResult(const std::vector<Sample>& samples, const QJsonObject& report) {
    const Sample& first = samples.front();
    const Sample& middle = samples[samples.size() / 2];
    const Sample& last = samples.back();
    std::printf("\nRSS at %lld / %lld / %lld opens: %lld / %lld / %lld kB, end/start %.3f\n", first.opens,
                middle.opens, last.opens, first.rssKb, middle.rssKb, last.rssKb,
                static_cast<double>(last.rssKb) / static_cast<double>(first.rssKb));
    const QJsonObject latency = report.value(QLatin1String("latency_ms")).toObject();
    std::printf("final report: opens=%lld acks=%lld errors=%lld timeouts=%lld listed=%lld, latency ms p50=%.3f "
                "p99=%.3f max=%.3f over %lld opens, %.1f s\n",
                Count(report, "counts", "opens"), Count(report, "counts", "acks"), Count(report, "counts", "errors"),
                Count(report, "timeouts", "count"), Count(report, "timeouts", "listed"),
                latency.value(QLatin1String("p50")).toDouble(), latency.value(QLatin1String("p99")).toDouble(),
                latency.value(QLatin1String("max")).toDouble(),
                static_cast<long long>(latency.value(QLatin1String("count")).toDouble()),
                report.value(QLatin1String("elapsed_s")).toDouble());
}

bool ReadExactly(int fd, std::size_t count) {
    std::uint8_t buffer[64];
    while (count > 0) {
        const ssize_t n = ::recv(fd, buffer, std::min(count, sizeof buffer), 0);
        if (n <= 0)
            return false;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SendFrame(int fd, std::uint8_t command, const lockproto::Bytes& data) {
    const lockproto::Bytes frame =
        lockproto::BuildLockFrame(StabilityTest::kFrameHeader, 0x00, command, data.data(), data.size());
    return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

template <class Done>
void SpinUntil(Done done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

int RunSimulated(long long opens, long long dropEvery) {
    constexpr long long kReportEveryOpens = 5000;  // 5 s at 1 ms
    constexpr long long kHeartbeatEveryOpens = 10000;
    QTemporaryDir dir;
    const QString reportPath = dir.filePath(QStringLiteral("bench.json"));
    FILE* sink = std::fopen("/dev/null", "w");
    StabilityTest test;
    test.SetKeepsLog(false);
    test.Values().servicePort = 0;
    test.Values().interval = 1;
    test.Values().timeout = 1000;
    QObject::connect(&test, &StabilityTest::LogAppended, [sink](const QString& line) {
        const QByteArray bytes = line.toUtf8();  // as the runner prints it
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), sink);
    });
    morrowgate::RunSettings settings;
    settings.intervalMs = 1;
    settings.timeoutMs = 1000;
    RunMonitor monitor(test, settings);
    if (test.CreatePort(StabilityTest::BoardType::FourG) != StabilityTest::CreateResult::Created) {
        std::fprintf(stderr, "morrowgate_bench: cannot create the port\n");
        return 1;
    }
    const int board = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(test.Server().Port()));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(board, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        std::fprintf(stderr, "morrowgate_bench: cannot connect\n");
        return 1;
    }
    const std::string id = "BENCH001";
    SendFrame(board, 0x81, lockproto::Bytes(id.begin(), id.end()));
    SpinUntil([&] { return test.BoardsConnected() > 0 && monitor.Record().BoardId(); });
    test.StartStop();
    test.Timers().Kill(StabilityTest::kPaceTimer);  // the loop below is the pace

    std::printf("morrowgate_bench --simulated: %lld opens, every %lldth left unanswered\n", opens, dropEvery);
    std::printf("%12s %10s %10s %10s\n", "opens", "rss_kB", "peak_kB", "elapsed_s");
    QElapsedTimer clock;
    clock.start();
    std::vector<Sample> samples;
    const qint64 self = QCoreApplication::applicationPid();
    const auto sample = [&](long long done) {
        samples.push_back({done, StatusKb(self, "VmRSS"), static_cast<double>(clock.elapsed()) / 1000.0});
        std::printf("%12lld %10lld %10lld %10.1f\n", done, samples.back().rssKb, StatusKb(self, "VmHWM"),
                    samples.back().seconds);
        std::fflush(stdout);
    };
    for (long long i = 1; i <= opens; ++i) {
        test.OnTimer(StabilityTest::kPaceTimer);
        if (!ReadExactly(board, 9)) {
            std::fprintf(stderr, "morrowgate_bench: the open did not arrive\n");
            return 1;
        }
        if (dropEvery > 0 && i % dropEvery == 0) {
            test.OnTimer(StabilityTest::kTimeoutTimer);
        } else {
            SendFrame(board, 0x82, {0x01, 0x00});
            SpinUntil([&] { return test.IsReady(); });
        }
        if (i % kHeartbeatEveryOpens == 0) {
            const int beats = test.Heartbeats();
            SendFrame(board, 0x80, {0x00});
            SpinUntil([&] { return test.Heartbeats() > beats; });
            ReadExactly(board, 9);  // the server's reply
        }
        if (i % kReportEveryOpens == 0)
            RunMonitor::WriteFile(reportPath, monitor.ReportText(false, std::nullopt));
        if (i == 1000 || i % (opens / 10) == 0)
            sample(i);
    }
    RunMonitor::WriteFile(reportPath, monitor.ReportText(true, 0));
    PrintResult(samples, Report(reportPath));
    ::close(board);
    std::fclose(sink);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    long long opens = 1000000;
    int interval = 1;
    int ackDelay = 0;
    int every = 5;
    long long dropEvery = 1000;
    bool simulated = false;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--simulated") {
            simulated = true;
            continue;
        }
        const long long value = i + 1 < argc ? std::atoll(argv[++i]) : -1;
        if (value >= 0 && flag == "--drop-every")
            dropEvery = value;
        else if (flag == "--opens")
            opens = value;
        else if (flag == "--interval")
            interval = static_cast<int>(value);
        else if (flag == "--ack-delay")
            ackDelay = static_cast<int>(value);
        else if (flag == "--every")
            every = static_cast<int>(value);
        else {
            std::fprintf(stderr, "usage: morrowgate_bench [--opens N] [--interval MS] [--ack-delay MS] [--every S]\n"
                                 "       morrowgate_bench --simulated [--opens N] [--drop-every N]\n");
            return 2;
        }
    }
    if (simulated)
        return RunSimulated(opens, dropEvery);

    QTemporaryDir dir;
    const QString reportPath = dir.filePath(QStringLiteral("bench.json"));
    const int port = FreePort();
    QProcess runner;
    runner.setStandardOutputFile(QProcess::nullDevice());
    runner.setStandardErrorFile(dir.filePath(QStringLiteral("runner.err")));
    runner.start(QStringLiteral(MORROWGATE_PATH),
                 {QStringLiteral("--headless"), QStringLiteral("--port"), QString::number(port),
                  QStringLiteral("--interval"), QString::number(interval), QStringLiteral("--timeout"),
                  QStringLiteral("1000"), QStringLiteral("--report"), reportPath, QStringLiteral("--report-every"),
                  QString::number(every)});
    if (!runner.waitForStarted(5000)) {
        std::fprintf(stderr, "morrowgate_bench: cannot start %s\n", MORROWGATE_PATH);
        return 1;
    }
    QThread::msleep(300);
    QProcess board;
    board.setStandardOutputFile(QProcess::nullDevice());
    board.start(QStringLiteral(LOCKSIM_PATH),
                {QStringLiteral("tcp"), QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(port),
                 QStringLiteral("--ack-delay"), QString::number(ackDelay), QStringLiteral("--quiet")});
    if (!board.waitForStarted(5000)) {
        std::fprintf(stderr, "morrowgate_bench: cannot start %s\n", LOCKSIM_PATH);
        return 1;
    }

    std::printf("morrowgate_bench: %lld opens, interval %d ms, acknowledged after %d ms\n", opens, interval, ackDelay);
    std::printf("%12s %10s %10s %10s\n", "opens", "rss_kB", "peak_kB", "elapsed_s");
    QElapsedTimer clock;
    clock.start();
    std::vector<Sample> samples;
    long long nextStep = 0;
    const long long step = opens / 10;
    const qint64 pid = runner.processId();
    while (runner.state() == QProcess::Running) {
        QThread::msleep(1000);
        const QJsonObject report = Report(reportPath);
        const long long done = Count(report, "counts", "opens");
        // The start is the first report with the board answering: what every later one is held to.
        if (done < 1000 || done < nextStep)
            continue;
        const Sample sample{done, StatusKb(pid, "VmRSS"), static_cast<double>(clock.elapsed()) / 1000.0};
        samples.push_back(sample);
        std::printf("%12lld %10lld %10lld %10.1f\n", sample.opens, sample.rssKb, StatusKb(pid, "VmHWM"),
                    sample.seconds);
        std::fflush(stdout);
        nextStep = (done / step + 1) * step;
        if (done >= opens)
            break;
    }
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    runner.waitForFinished(30000);
    board.terminate();
    board.waitForFinished(5000);

    const QJsonObject report = Report(reportPath);
    if (samples.size() < 2 || !report.value(QLatin1String("final")).toBool()) {
        std::fprintf(stderr, "morrowgate_bench: the run ended early (exit %d)\n", runner.exitCode());
        return 1;
    }
    PrintResult(samples, report);
    return 0;
}
