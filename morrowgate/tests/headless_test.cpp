#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <vector>

#include "codepage.h"
#include "childprocess.h"
#include "tcpsocket.h"

namespace {

int FreePort() {
    CTCPSocket probe(1);
    EXPECT_TRUE(probe.Listen(0));
    return probe.Port();
}

std::unique_ptr<ChildProcess> Runner(const QStringList& args) {
    return std::make_unique<ChildProcess>(QStringLiteral(MORROWGATE_PATH), QStringList{QStringLiteral("--headless")} + args);
}

std::unique_ptr<ChildProcess> Board(int port, const QStringList& extra = {}) {
    return std::make_unique<ChildProcess>(
        QStringLiteral(LOCKSIM_PATH),
        QStringList{QStringLiteral("tcp"), QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(port)} + extra);
}

const QRegularExpression kSummary(QStringLiteral("^opens=(\\d+) acks=(\\d+) errors=(\\d+) heartbeats=(\\d+)$"));
const QRegularExpression kLatency(
    QStringLiteral("^p50=(-|\\d+\\.\\d{3}) p99=(-|\\d+\\.\\d{3}) max=(-|\\d+\\.\\d{3})$"));

// The summary line, which the latency line follows as the last one.
QString SummaryLine(const ChildProcess& runner) {
    const QStringList lines = runner.Out().trimmed().split(QLatin1Char('\n'));
    EXPECT_TRUE(kLatency.match(lines.last()).hasMatch()) << lines.last().toStdString();
    return lines.size() >= 2 ? lines[lines.size() - 2] : QString();
}

QJsonObject ReadJson(const QString& path, QJsonParseError* error = nullptr) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll(), error).object();
}

QJsonValue Field(const QJsonObject& object, const char* a, const char* b = nullptr) {
    const QJsonValue first = object.value(QLatin1String(a));
    return b ? first.toObject().value(QLatin1String(b)) : first;
}

bool SchemaAccepts(const QString& path) {
    return QProcess::execute(QStringLiteral("xmllint"),
                             {QStringLiteral("--noout"), QStringLiteral("--schema"), QStringLiteral(JUNIT_XSD_PATH), path}) == 0;
}

double NearestRank(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    return values[std::max<std::size_t>(rank, 1) - 1];
}

}  // namespace

TEST(MorrowgateHeadless, RunsAgainstABoardAndEndsWithTheSummary) {
    const int port = FreePort();
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("run.txt"));
    auto runner = Runner({QStringLiteral("--port"), QString::number(port), QStringLiteral("--interval"),
                          QStringLiteral("700"), QStringLiteral("--duration"), QStringLiteral("4"),
                          QStringLiteral("--log"), logPath});
    ASSERT_TRUE(runner->WaitForOutput(QStringLiteral("服务端口创建成功"))) << runner->Err().toStdString();
    auto board = Board(port, {QStringLiteral("--heartbeat"), QStringLiteral("1")});
    ASSERT_TRUE(runner->WaitForExit()) << runner->Out().toStdString();

    const auto summary = kSummary.match(SummaryLine(*runner));
    ASSERT_TRUE(summary.hasMatch()) << runner->Out().toStdString();
    const int opens = summary.captured(1).toInt();
    const int acks = summary.captured(2).toInt();
    EXPECT_GE(opens, 3);
    EXPECT_GE(acks, opens - 1) << "at most the last open is still in flight";
    EXPECT_EQ(summary.captured(3).toInt(), 0);
    EXPECT_GE(summary.captured(4).toInt(), 2);
    EXPECT_EQ(runner->ExitCode(), 0);
    EXPECT_TRUE(runner->Out().contains(QStringLiteral("接收心跳包，服务器自动回复\n")));

    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString saved = platform::DecodeText(log.readAll());
    EXPECT_TRUE(saved.startsWith(runner->Out().section(QLatin1Char('\n'), 0, 0) + QStringLiteral("\r\n")));
    EXPECT_TRUE(saved.endsWith(QStringLiteral("停止自动测试\r\n")));
}

TEST(MorrowgateHeadless, ALostBoardEndsTheRunWithStatusOne) {
    const int port = FreePort();
    auto runner = Runner({QStringLiteral("--port"), QString::number(port), QStringLiteral("--interval"),
                          QStringLiteral("200")});
    ASSERT_TRUE(runner->WaitForOutput(QStringLiteral("服务端口创建成功")));
    auto board = Board(port);
    ASSERT_TRUE(runner->WaitForOutput(QStringLiteral("连接")));
    board->Kill();
    ASSERT_TRUE(runner->WaitForExit()) << runner->Out().toStdString();
    EXPECT_EQ(runner->ExitCode(), 1);
    EXPECT_TRUE(runner->Out().contains(QStringLiteral("断开\n")));
    EXPECT_TRUE(kSummary.match(SummaryLine(*runner)).hasMatch());
}

TEST(MorrowgateHeadless, SignalsStopAndBadPortsOrFlagsAreRefused) {
    CTCPSocket busy(1);
    ASSERT_TRUE(busy.Listen(0));
    auto refused = Runner({QStringLiteral("--port"), QString::number(busy.Port())});
    ASSERT_TRUE(refused->WaitForExit());
    EXPECT_EQ(refused->ExitCode(), 2);
    EXPECT_TRUE(refused->Err().contains(QStringLiteral("创建服务器出错!")));

    const QStringList badFlags[] = {
        {QStringLiteral("--channel"), QStringLiteral("300")},
        {QStringLiteral("--report-every"), QStringLiteral("1")},  // without --report
        {QStringLiteral("--report"), QStringLiteral("r.json"), QStringLiteral("--report-every"), QStringLiteral("0")},
        {QStringLiteral("--max-p99"), QStringLiteral("fast")},
        {QStringLiteral("--max-p99"), QStringLiteral("-1")},
    };
    for (const auto& flags : badFlags) {
        auto badFlag = Runner(flags);
        ASSERT_TRUE(badFlag->WaitForExit());
        EXPECT_EQ(badFlag->ExitCode(), 2) << flags.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(badFlag->Err().startsWith(QStringLiteral("morrowgate: "))) << badFlag->Err().toStdString();
    }

    // No board at all: the opens time out, so SIGTERM ends a run with errors.
    auto lonely = Runner({QStringLiteral("--port"), QString::number(FreePort()), QStringLiteral("--interval"),
                          QStringLiteral("20"), QStringLiteral("--timeout"), QStringLiteral("30")});
    ASSERT_TRUE(lonely->WaitForOutput(QStringLiteral("接收超时，错误加1")));
    lonely->Terminate();
    ASSERT_TRUE(lonely->WaitForExit());
    EXPECT_EQ(lonely->ExitCode(), 1);
    const auto summary = kSummary.match(SummaryLine(*lonely));
    ASSERT_TRUE(summary.hasMatch()) << lonely->Out().toStdString();
    EXPECT_GE(summary.captured(3).toInt(), 1);
    EXPECT_EQ(summary.captured(2).toInt(), 0);
}

TEST(MorrowgateHeadless, ADurationOfWeeksIsNotCutShort) {
    // 4294968 s in milliseconds overflows a 32-bit timer period to well under a second.
    auto runner = Runner({QStringLiteral("--port"), QString::number(FreePort()), QStringLiteral("--interval"),
                          QStringLiteral("20"), QStringLiteral("--timeout"), QStringLiteral("1000"),
                          QStringLiteral("--duration"), QStringLiteral("4294968")});
    ASSERT_TRUE(runner->WaitForOutput(QStringLiteral("接收超时，错误加1"))) << runner->Out().toStdString();
    runner->Terminate();
    ASSERT_TRUE(runner->WaitForExit());
    EXPECT_TRUE(kSummary.match(SummaryLine(*runner)).hasMatch()) << runner->Out().toStdString();
}

TEST(MorrowgateHeadless, ARunNoBoardReachedEndsAsAFailure) {
    // The open goes out at 200 ms and would time out only after the run has ended.
    auto runner = Runner({QStringLiteral("--port"), QString::number(FreePort()), QStringLiteral("--interval"),
                          QStringLiteral("200"), QStringLiteral("--timeout"), QStringLiteral("60000"),
                          QStringLiteral("--duration"), QStringLiteral("1")});
    ASSERT_TRUE(runner->WaitForExit()) << runner->Out().toStdString();
    const auto summary = kSummary.match(SummaryLine(*runner));
    ASSERT_TRUE(summary.hasMatch()) << runner->Out().toStdString();
    EXPECT_EQ(summary.captured(1).toInt(), 1);
    EXPECT_EQ(summary.captured(3).toInt(), 1) << "the open still waiting is an error";
    EXPECT_TRUE(runner->Out().contains(QStringLiteral("\nno board connected during the run\n")));
    EXPECT_EQ(runner->ExitCode(), 1);
}

TEST(MorrowgateHeadless, TheReportAgreesWithABoardOfKnownDelays) {
    const int port = FreePort();
    QTemporaryDir dir;
    const QString reportPath = dir.filePath(QStringLiteral("run.json"));
    const QString junitPath = dir.filePath(QStringLiteral("run.xml"));
    auto runner = Runner({QStringLiteral("--port"), QString::number(port), QStringLiteral("--interval"),
                          QStringLiteral("60"), QStringLiteral("--timeout"), QStringLiteral("300"),
                          QStringLiteral("--duration"), QStringLiteral("4"), QStringLiteral("--report"), reportPath,
                          QStringLiteral("--junit"), junitPath});
    ASSERT_TRUE(runner->WaitForOutput(QStringLiteral("服务端口创建成功"))) << runner->Err().toStdString();
    auto board = Board(port, {QStringLiteral("--ack-delay"), QStringLiteral("15:5"), QStringLiteral("--drop-every"),
                              QStringLiteral("5"), QStringLiteral("--heartbeat"), QStringLiteral("0.5"),
                              QStringLiteral("--id-prefix"), QStringLiteral("BENCH")});
    ASSERT_TRUE(runner->WaitForExit()) << runner->Out().toStdString();
    EXPECT_EQ(runner->ExitCode(), 1) << "the dropped opens are errors";

    // The board's own account of every delay it applied and every open it left unanswered.
    std::vector<double> delays;
    int unanswered = 0;
    const QRegularExpression delayLine(QStringLiteral("open \\d+ acknowledged after (\\d+\\.\\d{3}) ms"));
    for (auto it = delayLine.globalMatch(board->Out()); it.hasNext();)
        delays.push_back(it.next().captured(1).toDouble());
    unanswered = static_cast<int>(board->Out().count(QStringLiteral(" not answered")));
    ASSERT_GE(delays.size(), 20u) << board->Out().toStdString();
    const auto [lowest, highest] = std::minmax_element(delays.begin(), delays.end());
    EXPECT_GE(*lowest, 10.0);
    EXPECT_LT(*highest, 21.0 + 50.0) << "a drawn delay is at most 20 ms; the rest is the board's own lateness";

    QJsonParseError error{};
    const QJsonObject report = ReadJson(reportPath, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_TRUE(Field(report, "final").toBool());
    EXPECT_EQ(Field(report, "exit_status").toInt(-1), 1);
    EXPECT_EQ(Field(report, "board", "address").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(Field(report, "board", "id").toString(), QStringLiteral("BENCH001"));
    EXPECT_FALSE(Field(report, "board", "lost").toBool());

    // The run ends while the board goes on: its last acknowledgement may not have been counted.
    const QJsonObject latency = Field(report, "latency_ms").toObject();
    const int measured = latency.value(QLatin1String("count")).toInt();
    EXPECT_GE(measured, static_cast<int>(delays.size()) - 1);
    EXPECT_LE(measured, static_cast<int>(delays.size()));
    // A latency is the board's delay plus two trips over loopback and the runner's own handling.
    for (const auto& [name, p] : {std::pair{"p50", 50.0}, std::pair{"p90", 90.0}}) {
        const double reported = latency.value(QLatin1String(name)).toDouble();
        const double applied = NearestRank(delays, p);
        EXPECT_GT(reported, applied - 0.5) << name;
        EXPECT_LT(reported, applied + 10.0) << name << ": far less than an interval";
    }
    EXPECT_GT(latency.value(QLatin1String("min")).toDouble(), *lowest - 0.5);

    // Every open the board dropped timed out, and nothing else did once it was there.
    const QJsonObject counts = Field(report, "counts").toObject();
    const QJsonArray timeouts = Field(report, "timeouts", "list").toArray();
    const QDateTime started = QDateTime::fromString(Field(report, "started").toString(), Qt::ISODateWithMs);
    const QDateTime joined = QDateTime::fromString(Field(report, "board", "connected_at").toString(), Qt::ISODateWithMs);
    ASSERT_TRUE(started.isValid() && joined.isValid());
    std::vector<int> dropped;
    for (const auto t : timeouts) {
        const double after = t.toObject().value(QLatin1String("after_s")).toDouble();
        if (after * 1000.0 > static_cast<double>(started.msecsTo(joined)) + 300.0)
            dropped.push_back(t.toObject().value(QLatin1String("open")).toInt());
    }
    ASSERT_GE(dropped.size(), 3u) << QJsonDocument(timeouts).toJson().toStdString();
    EXPECT_LE(static_cast<int>(dropped.size()), unanswered);
    for (std::size_t i = 1; i < dropped.size(); ++i)
        EXPECT_EQ(dropped[i] - dropped[i - 1], 5) << "every fifth open the board took";
    EXPECT_EQ(counts.value(QLatin1String("timeouts")).toInt(), timeouts.size());
    EXPECT_EQ(counts.value(QLatin1String("late_acks")).toInt(), 0);
    EXPECT_GE(Field(report, "heartbeat_gap", "longest_ms").toDouble(), 400.0);
    EXPECT_LT(Field(report, "heartbeat_gap", "longest_ms").toDouble(), 1500.0);

    // The summary's counters and the latency line say what the report says.
    const auto summary = kSummary.match(SummaryLine(*runner));
    ASSERT_TRUE(summary.hasMatch());
    EXPECT_EQ(counts.value(QLatin1String("opens")).toInt(), summary.captured(1).toInt());
    EXPECT_EQ(counts.value(QLatin1String("errors")).toInt(), summary.captured(3).toInt());
    const auto line = kLatency.match(runner->Out().trimmed().section(QLatin1Char('\n'), -1));
    ASSERT_TRUE(line.hasMatch());
    EXPECT_EQ(line.captured(1).toDouble(), latency.value(QLatin1String("p50")).toDouble());
    EXPECT_EQ(line.captured(2).toDouble(), latency.value(QLatin1String("p99")).toDouble());
    EXPECT_EQ(line.captured(3).toDouble(), latency.value(QLatin1String("max")).toDouble());

    EXPECT_TRUE(SchemaAccepts(junitPath));
    QFile junit(junitPath);
    ASSERT_TRUE(junit.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(junit.readAll());
    EXPECT_TRUE(xml.contains(QStringLiteral("<testsuite name=\"morrowgate\" tests=\"3\" failures=\"1\"")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<testcase name=\"no errors\" classname=\"morrowgate.stability\"")));
}

TEST(MorrowgateHeadless, ARunKilledOutrightLeavesItsLastReportWhole) {
    const int port = FreePort();
    QTemporaryDir dir;
    const QString reportPath = dir.filePath(QStringLiteral("run.json"));
    auto runner = Runner({QStringLiteral("--port"), QString::number(port), QStringLiteral("--interval"),
                          QStringLiteral("10"), QStringLiteral("--report"), reportPath,
                          QStringLiteral("--report-every"), QStringLiteral("0.02")});
    ASSERT_TRUE(runner->WaitForOutput(QStringLiteral("服务端口创建成功")));
    auto board = Board(port, {QStringLiteral("--ack-delay"), QStringLiteral("1"), QStringLiteral("--quiet")});
    // Readers never catch a report half written, however often they look.
    int reads = 0;
    int opens = 0;
    const bool enough = uikit::testing::WaitUntil(
        [&] {
            QJsonParseError error{};
            const QJsonObject report = ReadJson(reportPath, &error);
            EXPECT_EQ(error.error, QJsonParseError::NoError) << "read " << reads;
            ++reads;
            opens = Field(report, "counts", "opens").toInt();
            return opens >= 30 && reads >= 50;
        },
        15000);
    ASSERT_TRUE(enough) << opens << " opens after " << reads << " reads";
    runner->Kill();

    QJsonParseError error{};
    const QJsonObject last = ReadJson(reportPath, &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_FALSE(Field(last, "final").toBool());
    EXPECT_TRUE(Field(last, "exit_status").isNull());
    EXPECT_TRUE(Field(last, "ended").isNull());
    EXPECT_GE(Field(last, "counts", "opens").toInt(), opens);
    EXPECT_GT(Field(last, "latency_ms", "count").toInt(), 0);
}

TEST(MorrowgateHeadless, AP99LimitAddsAReasonToFail) {
    struct Run {
        const char* limit;
        int status;
        std::unique_ptr<ChildProcess> runner;
        std::unique_ptr<ChildProcess> board;
        QString junit;
    };
    QTemporaryDir dir;
    Run runs[] = {{"1000", 0, {}, {}, {}}, {"0.001", 1, {}, {}, {}}};
    for (auto& run : runs) {
        const int port = FreePort();
        run.junit = dir.filePath(QStringLiteral("%1.xml").arg(QLatin1String(run.limit)));
        run.runner = Runner({QStringLiteral("--port"), QString::number(port), QStringLiteral("--interval"),
                             QStringLiteral("700"), QStringLiteral("--duration"), QStringLiteral("3"),
                             QStringLiteral("--max-p99"), QLatin1String(run.limit), QStringLiteral("--junit"), run.junit});
        ASSERT_TRUE(run.runner->WaitForOutput(QStringLiteral("服务端口创建成功")));
        run.board = Board(port, {QStringLiteral("--ack-delay"), QStringLiteral("1"), QStringLiteral("--quiet")});
    }
    for (auto& run : runs) {
        ASSERT_TRUE(run.runner->WaitForExit());
        const auto summary = kSummary.match(SummaryLine(*run.runner));
        ASSERT_TRUE(summary.hasMatch()) << run.runner->Out().toStdString();
        ASSERT_EQ(summary.captured(3).toInt(), 0) << "no errors, so the limit alone decides";
        EXPECT_EQ(run.runner->ExitCode(), run.status) << run.limit;
        EXPECT_TRUE(SchemaAccepts(run.junit)) << run.limit;
        QFile junit(run.junit);
        ASSERT_TRUE(junit.open(QIODevice::ReadOnly));
        const QString xml = QString::fromUtf8(junit.readAll());
        EXPECT_TRUE(xml.contains(QStringLiteral("<testcase name=\"p99 under %1 ms\"").arg(QLatin1String(run.limit))));
        EXPECT_EQ(xml.contains(QStringLiteral("is not under %1 ms").arg(QLatin1String(run.limit))), run.status == 1);
        EXPECT_TRUE(xml.contains(QStringLiteral("failures=\"%1\"").arg(run.status)));
    }
}
