#include "morrowgatedlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include "automationids.h"
#include "codepage.h"
#include "controls.h"
#include "eventloop.h"
#include "fitcheck.h"
#include "filedialog.h"
#include "messagebox.h"
#include "childprocess.h"
#include "stabilitytest.h"

using uikit::testing::WaitUntil;

namespace {

class MorrowgateWindow : public ::testing::Test {
protected:
    template <typename T>
    T* Control(int id) { return uikit::testing::Control<T>(m_dialog, id); }
    QPushButton* Button(int id) { return Control<QPushButton>(id); }
    QString Log() { return Control<QPlainTextEdit>(1009)->toPlainText(); }
    int Shown(int id) { return Control<QLineEdit>(id)->text().toInt(); }

    // Creates the server on a port of the system's choosing and returns it.
    int CreatePort() {
        Control<QSpinBox>(1001)->setValue(0);
        Button(1000)->click();
        EXPECT_EQ(Button(1000)->text(), QStringLiteral("关闭端口"));
        return m_dialog.Test().Server().Port();
    }
    std::unique_ptr<ChildProcess> StartBoard(int port, const QStringList& extra = {}) {
        QStringList args{QStringLiteral("tcp"), QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(port)};
        auto board = std::make_unique<ChildProcess>(QStringLiteral(LOCKSIM_PATH), args + extra);
        EXPECT_TRUE(WaitUntil([&] { return Log().contains(QStringLiteral("连接")); })) << Log().toStdString();
        return board;
    }

    uikit::MessageRecorder m_messages;
    CMorrowgateDlg m_dialog;
};

}  // namespace

TEST_F(MorrowgateWindow, StartsWithTheDefaults) {
    EXPECT_EQ(m_dialog.windowTitle(), QStringLiteral("Morrowgate V1.0"));
    EXPECT_EQ(Control<QComboBox>(1013)->currentText(), QStringLiteral("4G"));
    const std::pair<int, int> defaults[] = {{1001, 7200}, {1002, 0}, {1003, 1}, {1004, 3000}, {1008, 5000}};
    for (const auto& [id, value] : defaults)
        EXPECT_EQ(Control<QSpinBox>(id)->value(), value) << id;
    for (int id : {1005, 1006, 1007})
        EXPECT_EQ(Control<QLineEdit>(id)->text(), QStringLiteral("0")) << id;
    const std::pair<int, const char*> captions[] = {
        {1000, "创建端口"}, {1012, "启动测试"}, {1011, "保存记录"}, {1010, "清除显示区"}};
    for (const auto& [id, caption] : captions)
        EXPECT_EQ(Button(id)->text(), QString::fromUtf8(caption)) << id;
}

TEST(MorrowgateWindowIds, CarriesItsAutomationId) {
    const AutomationIdsOn ids;
    CMorrowgateDlg dialog;
    EXPECT_EQ(WithoutAutomationId({{&dialog, 102}}), QStringList());
}

TEST_F(MorrowgateWindow, CreatesThePortOnceAndReportsABusyPort) {
    CTCPSocket other(1);
    ASSERT_TRUE(other.Listen(0));
    Control<QSpinBox>(1001)->setValue(other.Port());
    Button(1000)->click();
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("创建服务器出错!")});
    EXPECT_EQ(Button(1000)->text(), QStringLiteral("创建端口")) << "the button can be pressed again";

    CreatePort();
    Button(1000)->click();
    EXPECT_EQ(Log().count(QStringLiteral("服务端口创建成功")), 1);
    EXPECT_EQ(m_messages.Texts().size(), 1);
}

TEST_F(MorrowgateWindow, Rs485OnlyChangesTheCaption) {
    Control<QComboBox>(1013)->setCurrentIndex(1);
    Button(1000)->click();
    EXPECT_EQ(Button(1000)->text(), QStringLiteral("关闭串口"));
    EXPECT_TRUE(Log().isEmpty());
    EXPECT_FALSE(m_dialog.Test().Server().IsListening());
}

TEST_F(MorrowgateWindow, AnswersHeartbeatsAndCountsAcknowledgedOpens) {
    const int port = CreatePort();
    auto board = StartBoard(port, {QStringLiteral("--heartbeat"), QStringLiteral("1"), QStringLiteral("--ack-delay"),
                                   QStringLiteral("10")});
    ASSERT_TRUE(WaitUntil([&] { return Shown(1007) >= 1; })) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("接收心跳包，服务器自动回复\n")));
    ASSERT_TRUE(board->WaitForOutput(QStringLiteral("recv: 4C 4F 43 4B 09 00 80 00 82"))) << "reply reached the board";

    Control<QSpinBox>(1004)->setValue(100);
    Control<QSpinBox>(1008)->setValue(2000);
    Button(1012)->click();
    EXPECT_EQ(Button(1012)->text(), QStringLiteral("停止测试"));
    ASSERT_TRUE(WaitUntil([&] { return Shown(1005) >= 5; }));
    Button(1012)->click();
    EXPECT_EQ(Button(1012)->text(), QStringLiteral("启动测试"));
    ASSERT_TRUE(WaitUntil([&] { return m_dialog.Test().Acknowledgements() == m_dialog.Test().Opens(); }));
    EXPECT_EQ(Shown(1006), 0);
    EXPECT_TRUE(Log().contains(QStringLiteral("服务器发送:4C 4F 43 4B 09 00 82 01 81 ")));
    EXPECT_FALSE(Log().contains(QStringLiteral("接收超时")));
}

TEST_F(MorrowgateWindow, CountsErrorsWithASilentBoardAndStopsWhenItIsLost) {
    const int port = CreatePort();
    auto board = StartBoard(port, {QStringLiteral("--ack-ratio"), QStringLiteral("0")});
    Control<QSpinBox>(1004)->setValue(50);
    Control<QSpinBox>(1008)->setValue(150);
    Button(1012)->click();
    ASSERT_TRUE(WaitUntil([&] { return Shown(1006) >= 2; })) << Log().toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("接收超时，错误加1")));
    EXPECT_EQ(m_dialog.Test().Acknowledgements(), 0);
    ASSERT_TRUE(board->WaitForOutput(QStringLiteral("recv: 4C 4F 43 4B 09 00 82 01 81"))) << "opens reach the board";

    board->Kill();
    ASSERT_TRUE(WaitUntil([&] { return !m_dialog.Test().IsRunning(); }));
    EXPECT_EQ(Button(1012)->text(), QStringLiteral("启动测试"));
    EXPECT_TRUE(Log().contains(QStringLiteral("127.  0.  0.  1断开\n")));
    EXPECT_TRUE(Log().trimmed().endsWith(QStringLiteral("停止自动测试")) ||
                Log().contains(QStringLiteral("停止自动测试\n")));
}

TEST_F(MorrowgateWindow, SavesExactlyTheShownTextAndClears) {
    Button(1012)->click();
    Button(1012)->click();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("测试记录.txt"));
    uikit::FileDialogRecorder files;
    files.QueueAnswer(path);
    Button(1011)->click();
    ASSERT_EQ(files.Requests().size(), 1u);
    EXPECT_EQ(files.Requests()[0].defaultExtension, QStringLiteral("*.txt"));
    EXPECT_EQ(files.Requests()[0].filter, QStringLiteral("*.txt|*.txt|*.*|*.*||"));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString shown = Log();
    shown.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    EXPECT_EQ(file.readAll(), platform::EncodeText(shown + QStringLiteral("\r\n")));

    Button(1011)->click();  // cancelled: nothing happens
    EXPECT_EQ(files.Requests().size(), 2u);

    const int opens = Shown(1005);
    Button(1010)->click();
    EXPECT_TRUE(Log().isEmpty());
    EXPECT_EQ(Shown(1005), opens) << "clearing keeps the counters";
}

// The test window at a small and a larger screen: each control's text fits it.
TEST_F(MorrowgateWindow, FitsItsTextsAtBothScreenSizes) {
    for (const QSize screen : {uikit::testing::kSmallScreen, uikit::testing::kLargeScreen})
        uikit::testing::ExpectTextsFit(m_dialog, screen, QStringLiteral("morrowgate"));
}
