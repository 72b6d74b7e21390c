#include "stabilitytest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "codepage.h"
#include "eventloop.h"
#include "notifications.h"
#include "numberedtimers.h"

using lockproto::Bytes;

namespace {

Bytes Frame(std::uint8_t command, std::uint8_t data, const lockproto::FrameHeader& header = StabilityTest::kFrameHeader) {
    return lockproto::BuildLockFrame(header, 0x00, command, &data, 1);
}

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The log without its time stamps, one entry per line.
QStringList Lines(const StabilityTest& test) {
    QStringList lines = test.LogText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (auto& line : lines)
        line = line.mid(9);
    return lines;
}

class StabilityTestCycle : public ::testing::Test {
protected:
    void Data(const Bytes& bytes) {
        const std::string n = DataNotification(bytes);
        m_test.OnDataNotification(n.data(), static_cast<int>(n.size()));
    }
    void Link(char kind) {
        const std::string n = LinkNotification(kind);
        m_test.OnLinkNotification(n.data(), static_cast<int>(n.size()));
    }
    StabilityTest m_test;
};

}  // namespace

TEST_F(StabilityTestCycle, FollowsTheOpenAcknowledgeTimeoutCycle) {
    m_test.Values().interval = 3000;
    m_test.Values().timeout = 5000;
    m_test.StartStop();
    EXPECT_TRUE(m_test.IsRunning());
    EXPECT_EQ(m_test.Timers().Period(StabilityTest::kPaceTimer), 3000);

    m_test.OnTimer(StabilityTest::kPaceTimer);  // ready: open goes out
    EXPECT_EQ(m_test.Opens(), 1);
    EXPECT_EQ(m_test.Timers().Period(StabilityTest::kTimeoutTimer), 5000);
    m_test.OnTimer(StabilityTest::kPaceTimer);  // waiting: nothing
    EXPECT_EQ(m_test.Opens(), 1);

    Data(Frame(0x82, 0x01));  // acknowledged
    EXPECT_EQ(m_test.Acknowledgements(), 1);
    EXPECT_FALSE(m_test.Timers().IsActive(StabilityTest::kTimeoutTimer));
    EXPECT_TRUE(m_test.IsReady());

    m_test.OnTimer(StabilityTest::kPaceTimer);
    m_test.OnTimer(StabilityTest::kTimeoutTimer);  // second open never answered
    EXPECT_EQ(m_test.Opens(), 2);
    EXPECT_EQ(m_test.Errors(), 1);
    EXPECT_TRUE(m_test.IsReady());
    EXPECT_FALSE(m_test.Timers().IsActive(StabilityTest::kTimeoutTimer));

    EXPECT_EQ(Lines(m_test), (QStringList{
                                 QStringLiteral("启动自动测试"),
                                 QStringLiteral("服务器发送:4C 4F 43 4B 09 00 82 01 81 "),
                                 QStringLiteral("接收到来自127.  0.  0.  1:4C 4F 43 4B 09 00 82 01 81 "),
                                 QStringLiteral("服务器发送:4C 4F 43 4B 09 00 82 01 81 "),
                                 QStringLiteral("接收超时，错误加1"),
                             }));
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d 启动自动测试\r\n"));
    EXPECT_TRUE(stamp.match(m_test.LogText()).hasMatch()) << m_test.LogText().toStdString();
}

TEST_F(StabilityTestCycle, StoppingLeavesAPendingTimeoutToFire) {
    m_test.StartStop();
    m_test.OnTimer(StabilityTest::kPaceTimer);
    m_test.StartStop();
    EXPECT_FALSE(m_test.IsRunning());
    EXPECT_FALSE(m_test.Timers().IsActive(StabilityTest::kPaceTimer));
    EXPECT_TRUE(m_test.Timers().IsActive(StabilityTest::kTimeoutTimer));
    m_test.OnTimer(StabilityTest::kTimeoutTimer);
    EXPECT_EQ(m_test.Errors(), 1);
    EXPECT_TRUE(m_test.IsReady());

    // Any valid acknowledgement counts, pending open or not; errors wait for the next timeout.
    Data(Frame(0x82, 0x05));
    EXPECT_EQ(m_test.Acknowledgements(), 1);
    EXPECT_EQ(m_test.Errors(), 1);
    EXPECT_EQ(Lines(m_test).last().left(5), QStringLiteral("接收到来自"));
}

TEST_F(StabilityTestCycle, HandlesEveryFrameOfAChunkAndIgnoresOthers) {
    Data(Concat(Frame(0x80, 0x00), Frame(0x82, 0x01)));
    EXPECT_EQ(m_test.Heartbeats(), 1);
    EXPECT_EQ(m_test.Acknowledgements(), 1);
    const QStringList lines = Lines(m_test);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], QStringLiteral("接收心跳包，服务器自动回复"));
    EXPECT_EQ(lines[2], QStringLiteral("服务器发送:4C 4F 43 4B 09 00 80 00 82 ")) << "the heartbeat reply";

    Data(Frame(0x80, 0x00, lockproto::FrameHeader{'A', 'B', 'C', 'D'}));  // foreign header
    Bytes broken = Frame(0x82, 0x01);
    broken.back() ^= 0x55;
    Data(broken);
    Data(Frame(0x81, 0x00));  // registrations need no answer here
    EXPECT_EQ(m_test.Heartbeats(), 1);
    EXPECT_EQ(m_test.Acknowledgements(), 1);
    EXPECT_EQ(Lines(m_test).size(), 6) << "each chunk is still logged";

    std::string notFromServer = DataNotification(Frame(0x80, 0));
    notFromServer[0] = 'X';
    m_test.OnDataNotification(notFromServer.data(), static_cast<int>(notFromServer.size()));
    EXPECT_EQ(Lines(m_test).size(), 6);
}

TEST_F(StabilityTestCycle, ALostBoardStopsTheTestOnce) {
    Link('C');
    m_test.StartStop();
    Link('D');
    Link('D');  // a second board lost in the same test must not start it again
    EXPECT_TRUE(m_test.IsRunning()) << "the stop is posted, not immediate";
    uikit::testing::Pump(20);
    EXPECT_FALSE(m_test.IsRunning());
    EXPECT_EQ(Lines(m_test), (QStringList{
                                 QStringLiteral("127.  0.  0.  1连接"),
                                 QStringLiteral("启动自动测试"),
                                 QStringLiteral("127.  0.  0.  1断开"),
                                 QStringLiteral("127.  0.  0.  1断开"),
                                 QStringLiteral("停止自动测试"),
                             }));
}

TEST_F(StabilityTestCycle, SavesTheLogUnchangedInGbk) {
    m_test.StartStop();
    m_test.StartStop();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    ASSERT_TRUE(m_test.SaveLog(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes, platform::EncodeText(m_test.LogText()));
    EXPECT_TRUE(bytes.endsWith("\xCD\xA3\xD6\xB9\xD7\xD4\xB6\xAF\xB2\xE2\xCA\xD4\r\n")) << "停止自动测试 in GBK";
    EXPECT_FALSE(m_test.SaveLog(dir.filePath(QStringLiteral("missing/log.txt"))));

    m_test.ClearLog();
    EXPECT_TRUE(m_test.LogText().isEmpty());
}

TEST_F(StabilityTestCycle, TellsAMeasuringRunnerWhatHappenedAndWhen) {
    QStringList events;
    qint64 sentUs = 0;
    qint64 ackUs = 0;
    QObject::connect(&m_test, &StabilityTest::OpenSent, [&](qint64 at, bool delivered) {
        sentUs = at;
        events << QStringLiteral("sent %1").arg(delivered);
    });
    QObject::connect(&m_test, &StabilityTest::OpenAcknowledged, [&](qint64 at, bool waiting) {
        ackUs = at;
        events << QStringLiteral("ack %1").arg(waiting);
    });
    QObject::connect(&m_test, &StabilityTest::OpenTimedOut, [&] { events << QStringLiteral("timeout"); });
    QObject::connect(&m_test, &StabilityTest::HeartbeatReceived, [&](qint64) { events << QStringLiteral("beat"); });
    QObject::connect(&m_test, &StabilityTest::LinkChanged, [&](const QString& address, int slot, bool connected) {
        events << QStringLiteral("link %1 %2 %3").arg(address).arg(slot).arg(connected);
    });
    QObject::connect(&m_test, &StabilityTest::Registered, [&](int slot, const QByteArray& id) {
        events << QStringLiteral("id %1 ").arg(slot) + QString::fromLatin1(id);
    });

    m_test.StartStop();
    m_test.OnTimer(StabilityTest::kPaceTimer);  // no board in slot 0
    m_test.OnTimer(StabilityTest::kTimeoutTimer);
    Link('C');
    const std::string notification = LinkNotification('C', 3, " 10. 20.  0.  7");
    m_test.OnLinkNotification(notification.data(), static_cast<int>(notification.size()));
    const std::string id = "SIM00042";
    const Bytes registration = lockproto::BuildLockFrame(
        StabilityTest::kFrameHeader, 0x00, 0x81, reinterpret_cast<const std::uint8_t*>(id.data()), id.size());
    Data(Concat(registration, Frame(0x80, 0x00)));
    m_test.OnTimer(StabilityTest::kPaceTimer);
    Data(Frame(0x82, 0x01));
    Data(Frame(0x82, 0x01));  // nothing waits for this one

    EXPECT_EQ(events.join(QLatin1Char('|')).toStdString(),
              "sent 0|timeout|link 127.0.0.1 0 1|link 10.20.0.7 3 1|id 0 SIM00042|beat|sent 0|ack 1|ack 0")
        << "the server socket is not listening here, so nothing is delivered";
    EXPECT_LE(sentUs, ackUs);
    EXPECT_GT(sentUs, 0);
}

TEST_F(StabilityTestCycle, ALogNotKeptIsStillAnnounced) {
    int announced = 0;
    QObject::connect(&m_test, &StabilityTest::LogAppended, [&](const QString&) { ++announced; });
    m_test.SetKeepsLog(false);
    m_test.StartStop();
    m_test.OnTimer(StabilityTest::kPaceTimer);
    EXPECT_EQ(announced, 2);
    EXPECT_TRUE(m_test.LogText().isEmpty());
    m_test.SetKeepsLog(true);
    m_test.OnTimer(StabilityTest::kTimeoutTimer);
    EXPECT_EQ(Lines(m_test), QStringList{QStringLiteral("接收超时，错误加1")});
}
