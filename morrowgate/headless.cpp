#include "headless.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>

#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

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
    int minimum;
    int maximum;
};

const Option kOptions[] = {
    {"port", "PORT", "TCP port the board connects to (default 7200)", 0, 65535},
    {"address", "N", "board address of the open command (default 0)", 0, 255},
    {"channel", "N", "lock channel to open (default 1)", 0, 255},
    {"interval", "MS", "time between opens in ms (default 3000)", 0, 2147483647},
    {"timeout", "MS", "time an open waits for its acknowledgement in ms (default 5000)", 0, 2147483647},
    {"duration", "SECONDS", "stop after this many seconds (default: run until SIGINT/SIGTERM)", 1, 2147483647},
};

}  // namespace

QString HeadlessUsage() {
    QString text = QStringLiteral(
        "usage: morrowgate --headless [--port 7200] [--address 0] [--channel 1] [--interval 3000]\n"
        "                  [--timeout 5000] [--duration SECONDS] [--log FILE]\n"
        "Runs the stability test without a window: creates the port, starts the test at once and\n"
        "prints every log line. Stops on SIGINT/SIGTERM, after the duration, or when the board is\n"
        "lost. Frame header: LOCK. Last line: opens=N acks=N errors=N heartbeats=N; an open still\n"
        "waiting at the end counts as an error, and a run no board connected to says so before it.\n"
        "Exit status: 0 a board connected, no errors and no board lost, 1 otherwise, 2 the port\n"
        "cannot be created.\n\n");
    for (const auto& o : kOptions)
        text += QStringLiteral("  --%1 %2\n      %3\n")
                    .arg(QLatin1String(o.name), QLatin1String(o.valueName), QString::fromUtf8(o.help));
    text += QStringLiteral("  --log FILE\n      save the log to FILE at the end (GBK, CRLF), as the save button does\n");
    return text;
}

int RunHeadless(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.addOption(QCommandLineOption(QStringLiteral("headless")));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    for (const auto& o : kOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(o.name), QString(), QString::fromLatin1(o.valueName)));
    parser.addOption(QCommandLineOption(QStringLiteral("log"), QString(), QStringLiteral("FILE")));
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
    for (const auto& o : kOptions) {
        const QString name = QString::fromLatin1(o.name);
        if (!parser.isSet(name))
            continue;
        bool ok = false;
        const qlonglong v = parser.value(name).toLongLong(&ok);
        if (!ok || v < o.minimum || v > o.maximum) {
            Print(stderr, QStringLiteral("morrowgate: --%1 takes a number from %2 to %3")
                              .arg(name)
                              .arg(o.minimum)
                              .arg(o.maximum));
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
        else
            duration = n;
    }

    StabilityTest test;
    test.Values() = values;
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

    test.StartStop();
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
    return test.Errors() == 0 && !boardLost && boardSeen ? 0 : 1;
}
