#include "quillondlg.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include "automationids.h"
#include "codepage.h"
#include "httptestserver.h"
#include "numberedtimers.h"
#include "comdlg.h"
#include "eventloop.h"
#include "fitcheck.h"
#include "updatedlg.h"
#include "mcu51guidecodeviewdlg.h"
#include "hextypedlg.h"
#include "mcuavrdlg.h"
#include "moresenddialog.h"
#include "portmonitordialog.h"
#include "processdlg.h"
#include "softconfiguredlg.h"
#include "vieweditdlg.h"
#include "messagebox.h"
#include "softsettings.h"

using uikit::testing::WaitUntil;

namespace {

// Each window gets its own settings folder and current directory.
class ShellWindow : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        m_previousDir = QDir::currentPath();
        QDir::setCurrent(m_work.path());
    }
    void TearDown() override {
        QDir::setCurrent(m_previousDir);
        qunsetenv("XDG_CONFIG_HOME");
    }

    uikit::MessageRecorder m_messages;
    QTemporaryDir m_config;
    QTemporaryDir m_work;
    QString m_previousDir;
};

}  // namespace

TEST_F(ShellWindow, HasTheTwelvePagesInTabOrder) {
    CQuillonDlg dialog;
    auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("id1001"));
    ASSERT_NE(tabs, nullptr);
    const QStringList captions{QStringLiteral("串口调试"),   QStringLiteral("串口监视器"), QStringLiteral("USB调试"),
                               QStringLiteral("网络调试"),   QStringLiteral("网络服务器"), QStringLiteral("蓝牙调试"),
                               QStringLiteral("小工具"),     QStringLiteral("C51代码向导"), QStringLiteral("数据校验"),
                               QStringLiteral("编码转换"),   QStringLiteral("位图转16进制"), QStringLiteral("升级与配置")};
    ASSERT_EQ(tabs->count(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(tabs->tabText(i), captions[i]) << i;
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(dialog.Page(5)->objectName(), QStringLiteral("id159"));
    EXPECT_EQ(dialog.Page(1)->objectName(), QStringLiteral("id193"));
    EXPECT_EQ(dialog.Page(0)->objectName(), QStringLiteral("id129")) << "the serial page";
    EXPECT_NE(dialog.Page(6)->findChild<QWidget*>(QStringLiteral("id1049")), nullptr) << "the tools page";

    dialog.OnSelectionChange(4);
    EXPECT_EQ(tabs->currentWidget(), dialog.Page(4));
    dialog.OnSelectionChange(12);
    dialog.OnSelectionChange(-1);
    EXPECT_EQ(tabs->currentIndex(), 4) << "other indices change nothing";
}

TEST_F(ShellWindow, APageIsBuiltWhenItsTabIsFirstShownAndReadsAndStoresItsSettingsThen) {
    ASSERT_EQ(quillon::StoreSettings(quillon::ServerPortSettings{9123}), platform::SettingsStatus::Ok);
    {
        CQuillonDlg dialog;
        EXPECT_NE(dialog.BuiltPage(0), nullptr) << "the first tab's page is there at once";
        for (int tab = 1; tab < CQuillonDlg::kPageCount; ++tab)
            EXPECT_EQ(dialog.BuiltPage(tab), nullptr) << tab;
        auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("id1001"));
        tabs->setCurrentIndex(4);  // as a click on "网络服务器"
        QWidget* server = dialog.BuiltPage(4);
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(tabs->currentWidget(), server);
        EXPECT_EQ(tabs->tabText(4), QStringLiteral("网络服务器"));
        auto* port = server->findChild<QLineEdit*>(QStringLiteral("id1008"));
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->text(), QStringLiteral("9123"));
        port->setText(QStringLiteral("9124"));
        EXPECT_EQ(dialog.BuiltPage(3), nullptr) << "other pages are still not built";
    }
    quillon::ServerPortSettings stored;
    ASSERT_EQ(quillon::LoadSettings(stored), platform::SettingsStatus::Ok);
    EXPECT_EQ(stored.port, 9124u) << "a page that was shown stores its settings at the end";
    {
        CQuillonDlg dialog;  // the server page is not shown this time: it stores nothing
    }
    ASSERT_EQ(quillon::LoadSettings(stored), platform::SettingsStatus::Ok);
    EXPECT_EQ(stored.port, 9124u);
}

TEST_F(ShellWindow, EveryWindowCarriesItsAutomationId) {
    const AutomationIdsOn ids;
    CQuillonDlg dialog;
    auto* serial = dialog.findChild<CComDlg*>();
    ASSERT_NE(serial, nullptr);
    // The serial page's own windows come later than the main window.
    serial->findChild<QPushButton*>(QStringLiteral("id1086"))->click();
    serial->findChild<QPushButton*>(QStringLiteral("id1023"))->click();
    CViewEditDlg preview(QStringLiteral("预览"));
    CProcessDlg progress(QStringLiteral("串口发送文件进度"));
    CSoftConfigureDlg settings;
    EXPECT_EQ(WithoutAutomationId({{&dialog, 102},
                                   {serial, 129},
                                   {dialog.Page(5), 159},
                                   {serial->MonitorWindow(), 182},
                                   {serial->findChild<CMoreSendDialog*>(), 190},
                                   {&preview, 204},
                                   {&progress, 205},
                                   {&settings, 184}}),
              QStringList());
}

TEST_F(ShellWindow, CarriesTheProgramIconAndAnAboutBoxNamingTheMaker) {
    CQuillonDlg dialog;
    EXPECT_FALSE(dialog.windowIcon().isNull());
    auto* about = dialog.findChild<QAction*>(QStringLiteral("aboutEntry"));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), QStringLiteral("关于 Quillon(&A)..."));
    about->trigger();
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_EQ(m_messages.Messages()[0].kind, uikit::MessageKind::About);
    const quillon::MakerSettings maker;
    EXPECT_TRUE(m_messages.Texts()[0].contains(maker.author)) << m_messages.Texts()[0].toStdString();
    EXPECT_TRUE(m_messages.Texts()[0].contains(maker.email)) << m_messages.Texts()[0].toStdString();
}

TEST_F(ShellWindow, TitleFollowsTheAutomaticUpdateSetting) {
    QString firstTitle;
    {
        CQuillonDlg first;  // nothing stored: the setting is written, the title stays
        firstTitle = first.windowTitle();
    }
    EXPECT_FALSE(firstTitle.startsWith(QStringLiteral("Plenmoor")));
    {
        CQuillonDlg second;
        EXPECT_EQ(second.windowTitle(), QStringLiteral("Plenmoor [自动更新：已开启]"));
    }
    quillon::AutoUpdateSettings off;
    off.value = 0;
    ASSERT_EQ(quillon::StoreSettings(off), platform::SettingsStatus::Ok);
    CQuillonDlg third;
    EXPECT_EQ(third.windowTitle(), QStringLiteral("Plenmoor [自动更新：已关闭，可在|升级与配置|选项卡开启]"));
}

TEST_F(ShellWindow, UpdateTasksRunOnlyWithAutomaticUpdateChecksOn) {
    platform::testing::HttpTestServer server;
    server.Serve(QStringLiteral("/VERSIONEx.xml"), "ABCDEFG181");
    server.Serve(QStringLiteral("/FennickTitleInfoEx.xml"), "ABCDEFG#$");
    ASSERT_EQ(quillon::StoreSettings(quillon::UpdateServerSettings{server.Address(), {}, {}, QStringLiteral("ABCDEFG")}),
              platform::SettingsStatus::Ok);
    {
        CQuillonDlg first;  // nothing stored yet: no tasks this time
        EXPECT_FALSE(first.Timers().IsActive(CQuillonDlg::kVersionCheckTimer));
        EXPECT_FALSE(first.Timers().IsActive(CQuillonDlg::kTitleFeedTimer));
    }
    {
        CQuillonDlg on;
        EXPECT_EQ(on.Timers().Period(CQuillonDlg::kVersionCheckTimer), 5000);
        EXPECT_EQ(on.Timers().Period(CQuillonDlg::kTitleFeedTimer), 6000);
    }
    ASSERT_EQ(quillon::StoreSettings(quillon::AutoUpdateSettings{0}), platform::SettingsStatus::Ok);
    CQuillonDlg off;
    EXPECT_FALSE(off.Timers().IsActive(CQuillonDlg::kVersionCheckTimer));
    EXPECT_FALSE(off.Timers().IsActive(CQuillonDlg::kTitleFeedTimer));
    EXPECT_TRUE(server.Requests().isEmpty());
}

TEST_F(ShellWindow, VersionCheckTellsOfANewerVersionAndTheTitleFeedRotatesTheTitles) {
    platform::testing::HttpTestServer primary;
    platform::testing::HttpTestServer secondary;
    primary.Serve(QStringLiteral("/up/VERSIONEx.xml"), "ABCDEFG181");
    primary.Serve(QStringLiteral("/up/FennickTitleInfoEx.xml"), "A#B#$");
    // Title lists are in the ANSI code page.
    secondary.Serve(QStringLiteral("/up/FennickTitleInfoEx.xml"),
                    platform::EncodeText(QStringLiteral("ABCDEFG 一#二\r\n#三#$")));
    ASSERT_EQ(quillon::StoreSettings(quillon::AutoUpdateSettings{1}), platform::SettingsStatus::Ok);
    ASSERT_EQ(quillon::StoreSettings(quillon::UpdateServerSettings{primary.Address(), secondary.Address(),
                                                                   QStringLiteral("up"), QStringLiteral("ABCDEFG")}),
              platform::SettingsStatus::Ok);
    CQuillonDlg dialog;
    dialog.OnTimer(CQuillonDlg::kVersionCheckTimer);
    dialog.OnTimer(CQuillonDlg::kTitleFeedTimer);
    EXPECT_FALSE(dialog.Timers().IsActive(CQuillonDlg::kVersionCheckTimer));
    ASSERT_TRUE(WaitUntil([&] { return !dialog.UpdateTasksRunning(); }));
    ASSERT_TRUE(WaitUntil([&] { return dialog.Timers().IsActive(CQuillonDlg::kTitleTimer); }));
    EXPECT_EQ(m_messages.Texts(),
              QStringList{QStringLiteral("1：检测到新版本，请到[升级与配置]选项卡执行更新操作！\n2：最新版本可到"
                                         "http://www.fennick.example.com进行下载！")});
    EXPECT_EQ(dialog.Timers().Period(CQuillonDlg::kTitleTimer), 10000);
    QStringList titles{dialog.windowTitle()};
    for (int i = 0; i < 3; ++i) {
        dialog.OnTimer(CQuillonDlg::kTitleTimer);
        titles << dialog.windowTitle();
    }
    EXPECT_EQ(titles, (QStringList{QString::fromUtf8("ABCDEFG 一"), QString::fromUtf8("二"), QString::fromUtf8("三"),
                                   QString::fromUtf8("ABCDEFG 一")}));
}

TEST_F(ShellWindow, TitleListsWithoutTitlesOrMarkerLeaveTheTitle) {
    for (const char* list : {"$", "AB$", "ABCDEFG$", "A#B#$"}) {
        platform::testing::HttpTestServer server;
        server.Serve(QStringLiteral("/FennickTitleInfoEx.xml"), list);
        ASSERT_EQ(quillon::StoreSettings(quillon::AutoUpdateSettings{1}), platform::SettingsStatus::Ok);
        ASSERT_EQ(quillon::StoreSettings(quillon::UpdateServerSettings{server.Address(), {}, {}, QStringLiteral("ABCDEFG")}),
                  platform::SettingsStatus::Ok);
        CQuillonDlg dialog;
        dialog.OnTimer(CQuillonDlg::kTitleFeedTimer);
        ASSERT_TRUE(WaitUntil([&] { return !dialog.UpdateTasksRunning(); }));
        uikit::testing::Pump(30);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Plenmoor [自动更新：已开启]")) << list;
        EXPECT_FALSE(dialog.Timers().IsActive(CQuillonDlg::kTitleTimer)) << list;
        EXPECT_EQ(server.Requests().size(), 1) << list;
    }
}

// The "already running" check reads a process table of the test's own, so assistants running
// elsewhere on the machine change nothing.
TEST_F(ShellWindow, BluetoothLaunchStartsTheInstalledAssistantOnceAndSaysWhenItIsMissing) {
    QTemporaryDir installed;
    QTemporaryDir processes;
    CMcuAvrDlg page;
    page.SetProgramFolder(installed.path());
    page.SetProcessTable(processes.path());
    const QString assistant = QDir(installed.path()).filePath(QString::fromLatin1(CMcuAvrDlg::kProgramFile));

    // Nothing is written into the working folder: no assistant installed, no start.
    page.BluetoothLaunch();
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("创建蓝牙调试助手文件失败！")});
    EXPECT_EQ(QDir(m_work.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

    // A file of that name that may not be run is no assistant either.
    {
        QFile notRunnable(assistant);
        ASSERT_TRUE(notRunnable.open(QIODevice::WriteOnly));
        notRunnable.write("#!/bin/sh\n");
    }
    m_messages.Clear();
    page.BluetoothLaunch();
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("创建蓝牙调试助手文件失败！")});
    ASSERT_TRUE(QFile::remove(assistant));

    // The installed assistant is started in the current directory; while the process table
    // shows it running, a click starts nothing.
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEST_PROGRAM_PATH), assistant));
    m_messages.Clear();
    page.BluetoothLaunch();
    QFile started(QStringLiteral("started.txt"));
    ASSERT_TRUE(WaitUntil([&] { return started.exists() && started.size() > 0; }));
    ASSERT_TRUE(QDir(processes.path()).mkdir(QStringLiteral("4242")));
    ASSERT_TRUE(QFile::link(assistant, QDir(processes.path()).filePath(QStringLiteral("4242/exe"))));
    page.BluetoothLaunch();
    uikit::testing::Pump(300);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ(started.readAll(), QByteArray("started\n")) << "the second click starts nothing";
    EXPECT_TRUE(m_messages.Texts().isEmpty());
}

TEST_F(ShellWindow, OnlyALeftClickOnThePictureStartsTheAssistant) {
    QTemporaryDir empty;
    CMcuAvrDlg page;
    page.SetProgramFolder(empty.path());
    page.SetProcessTable(empty.path());
    auto* picture = page.findChild<QLabel*>(QStringLiteral("id1212"));
    ASSERT_NE(picture, nullptr);
    picture->resize(100, 100);
    struct Case {
        Qt::MouseButton button;
        QPoint at;
        bool starts;
    };
    const Case cases[] = {
        {Qt::RightButton, {5, 5}, false},
        {Qt::MiddleButton, {5, 5}, false},
        {Qt::LeftButton, {150, 5}, false},  // let go beside the picture
        {Qt::LeftButton, {5, 5}, true},
    };
    for (const Case& c : cases) {
        m_messages.Clear();
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(c.at), QPointF(picture->mapToGlobal(c.at)), c.button,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(picture, &release);
        // With no assistant installed a start ends in the failure message.
        EXPECT_EQ(!m_messages.Texts().isEmpty(), c.starts) << c.button << " at " << c.at.x();
    }
}

// Every page of the main window at a small and a larger screen: each control's text fits it.
TEST_F(ShellWindow, EveryPageFitsItsTextsAtBothScreenSizes) {
    CQuillonDlg dialog;
    auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("id1001"));
    ASSERT_NE(tabs, nullptr);
    for (const QSize screen : {uikit::testing::kSmallScreen, uikit::testing::kLargeScreen}) {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            uikit::testing::ExpectTextsFit(dialog, screen, QStringLiteral("quillon-page%1").arg(i));
        }
    }
}

// The assistant's dialogs at a small and a larger screen: each control's text fits it.
TEST_F(ShellWindow, EveryDialogFitsItsTextsAtBothScreenSizes) {
    for (const QSize screen : {uikit::testing::kSmallScreen, uikit::testing::kLargeScreen}) {
        CSoftConfigureDlg configure;
        CHexTypeDlg hexType;
        CMcu51GuideCodeViewDlg code(QStringLiteral("C51代码向导"), QStringLiteral("void main(void)\r\n{\r\n}\r\n"));
        CUpdateDlg update(quillon::UpdateServerSettings{});
        CProcessDlg progress(QStringLiteral("串口发送文件进度"));
        CPortMonitorDialog monitor(QStringLiteral("S:7000 D:7001"), QStringLiteral("TCP监视器"));
        CViewEditDlg view(QStringLiteral("查看"));
        const std::pair<QWidget*, const char*> dialogs[] = {
            {&monitor, "quillon-monitor"},  {&view, "quillon-viewedit"}, {&configure, "quillon-configure"},
            {&hexType, "quillon-hextype"},  {&code, "quillon-codeview"}, {&update, "quillon-update"},
            {&progress, "quillon-progress"}};
        for (const auto& [dialog, name] : dialogs)
            uikit::testing::ExpectTextsFit(*dialog, screen, QString::fromLatin1(name));
    }
}
