#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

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

    const auto summary = kSummary.match(runner->LastLine());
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
    EXPECT_TRUE(kSummary.match(runner->LastLine()).hasMatch());
}

TEST(MorrowgateHeadless, SignalsStopAndBadPortsOrFlagsAreRefused) {
    CTCPSocket busy(1);
    ASSERT_TRUE(busy.Listen(0));
    auto refused = Runner({QStringLiteral("--port"), QString::number(busy.Port())});
    ASSERT_TRUE(refused->WaitForExit());
    EXPECT_EQ(refused->ExitCode(), 2);
    EXPECT_TRUE(refused->Err().contains(QStringLiteral("创建服务器出错!")));

    auto badFlag = Runner({QStringLiteral("--channel"), QStringLiteral("300")});
    ASSERT_TRUE(badFlag->WaitForExit());
    EXPECT_EQ(badFlag->ExitCode(), 2);

    // No board at all: the opens time out, so SIGTERM ends a run with errors.
    auto lonely = Runner({QStringLiteral("--port"), QString::number(FreePort()), QStringLiteral("--interval"),
                          QStringLiteral("20"), QStringLiteral("--timeout"), QStringLiteral("30")});
    ASSERT_TRUE(lonely->WaitForOutput(QStringLiteral("接收超时，错误加1")));
    lonely->Terminate();
    ASSERT_TRUE(lonely->WaitForExit());
    EXPECT_EQ(lonely->ExitCode(), 1);
    const auto summary = kSummary.match(lonely->LastLine());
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
    EXPECT_TRUE(kSummary.match(runner->LastLine()).hasMatch()) << runner->Out().toStdString();
}

TEST(MorrowgateHeadless, ARunNoBoardReachedEndsAsAFailure) {
    // The open goes out at 200 ms and would time out only after the run has ended.
    auto runner = Runner({QStringLiteral("--port"), QString::number(FreePort()), QStringLiteral("--interval"),
                          QStringLiteral("200"), QStringLiteral("--timeout"), QStringLiteral("60000"),
                          QStringLiteral("--duration"), QStringLiteral("1")});
    ASSERT_TRUE(runner->WaitForExit()) << runner->Out().toStdString();
    const auto summary = kSummary.match(runner->LastLine());
    ASSERT_TRUE(summary.hasMatch()) << runner->Out().toStdString();
    EXPECT_EQ(summary.captured(1).toInt(), 1);
    EXPECT_EQ(summary.captured(3).toInt(), 1) << "the open still waiting is an error";
    EXPECT_TRUE(runner->Out().contains(QStringLiteral("\nno board connected during the run\n")));
    EXPECT_EQ(runner->ExitCode(), 1);
}
