// The server page with clients on 127.0.0.1, driven through its controls.
#include "serverdlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "controls.h"
#include "dataarea.h"
#include "dataareasentline.h"
#include "eventloop.h"
#include "numberedtimers.h"
#include "slowpeer.h"
#include "socketutil.h"
#include "softsettings.h"
#include "streamview.h"

using uikit::testing::WaitUntil;

namespace {

QString U(const char* text) {
    return QString::fromUtf8(text);
}

// Reads what arrives within a short while; empty when the client got nothing.
std::string Drain(int fd, int waitMs) {
    std::string got;
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, waitMs) == 1) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
        waitMs = 50;
    }
    return got;
}

class ServerPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_config.isValid());
        m_previousDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
        m_previousXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        quillon::SetDefaultsRestored(false);
        m_page = std::make_unique<CServerDlg>();
    }
    void TearDown() override {
        m_page.reset();
        qputenv("XDG_CONFIG_HOME", m_previousXdg);
        QDir::setCurrent(m_previousDir);
    }

    template <typename T> T* Control(int id) { return uikit::testing::Control<T>(*m_page, id); }
    QPushButton* Button(int id) { return Control<QPushButton>(id); }
    QComboBox* List() { return Control<QComboBox>(1002); }

    // Starts on a free port and returns it.
    int Start() {
        Control<QLineEdit>(1008)->setText(QStringLiteral("0"));
        Button(1007)->click();
        EXPECT_TRUE(m_page->IsRunning());
        return m_page->Server()->ListeningPort();
    }
    platform::UniqueFd Connect(int port) {
        int error = 0;
        platform::UniqueFd fd = platform::ConnectTcp4("127.0.0.1", static_cast<std::uint16_t>(port), error);
        EXPECT_TRUE(fd.Valid()) << error;
        return fd;
    }
    QString Item(const platform::UniqueFd& client) {
        return QStringLiteral("127.0.0.1 : %1").arg(platform::LocalPort(client.Get()));
    }
    QString Peer(const platform::UniqueFd& client) {
        return QStringLiteral("127.0.0.1:%1").arg(platform::LocalPort(client.Get()));
    }
    QString Received() {
        m_page->Area()->FlushView();
        return m_page->Area()->Text();
    }
    bool Logged(const QString& entry) {
        return WaitUntil([&] { return m_page->LogText().contains(entry + QStringLiteral("\r\n\r\n")); });
    }

    std::unique_ptr<CServerDlg> m_page;
    QTemporaryDir m_dir;
    QTemporaryDir m_config;
    QString m_previousDir;
    QByteArray m_previousXdg;
};

TEST_F(ServerPage, StartsWithItsDefaultsAndItsNotes) {
    EXPECT_EQ(Control<QLineEdit>(1008)->text(), QStringLiteral("8888"));
    EXPECT_EQ(Control<QLineEdit>(1017)->text(), QStringLiteral("1000"));
    EXPECT_EQ(Control<QLineEdit>(1019)->text(), QStringLiteral("40"));
    EXPECT_EQ(m_page->LogText(),
              U("注意事项：\n\n\r\n\r\n当要对某一客户端发送数据，需要通过客户端列表进行选择！\r\n\r\n\r\n"));
    EXPECT_TRUE(Received().endsWith(U("4：当对某个客户端进行数据发送时，需要在客户端列表中进行选择")));
}

TEST_F(ServerPage, TwoClientsFromOneAddressAreListedApartAndOnlyTheLeavingOneGoes) {
    const int port = Start();
    platform::UniqueFd first = Connect(port);
    ASSERT_TRUE(WaitUntil([&] { return List()->count() == 1; }));
    platform::UniqueFd second = Connect(port);
    ASSERT_TRUE(WaitUntil([&] { return List()->count() == 2; }));
    EXPECT_EQ(List()->itemText(0), Item(first));
    EXPECT_EQ(List()->itemText(1), Item(second));
    EXPECT_EQ(List()->currentIndex(), 0);
    EXPECT_TRUE(Logged(U("远程IP:") + Peer(second) + U("与服务器建立连接！")));

    // Sending goes to the client picked in the list, and only what went out is counted.
    List()->setCurrentIndex(1);
    Control<QPlainTextEdit>(1015)->setPlainText(QStringLiteral("hi"));
    Button(1014)->click();
    EXPECT_EQ(Drain(second.Get(), 2000), "hi");
    EXPECT_EQ(Drain(first.Get(), 100), "");
    EXPECT_EQ(quillon::ControlText(Control<QWidget>(1195)), U("发送区：已发送2字节"));

    const QString leaving = Peer(first);
    first.Reset();
    EXPECT_TRUE(Logged(U("远程IP:") + leaving + U("与服务器断开连接！")));
    ASSERT_TRUE(WaitUntil([&] { return List()->count() == 1; }));
    EXPECT_EQ(List()->itemText(0), Item(second));
    EXPECT_EQ(m_page->ClientAt(0)->Port(), platform::LocalPort(second.Get()));
    EXPECT_EQ(m_page->ClientAt(1), nullptr);
}

TEST_F(ServerPage, ShowIpPutsTheSenderInFrontAndLogsTheReception) {
    const int port = Start();
    platform::UniqueFd client = Connect(port);
    ASSERT_TRUE(WaitUntil([&] { return List()->count() == 1; }));
    Control<QCheckBox>(1030)->setChecked(true);
    m_page->Area()->SetText({});
    ASSERT_EQ(::send(client.Get(), "abc", 3, 0), 3);
    EXPECT_TRUE(WaitUntil([&] {
        return Received() == QStringLiteral("[") + Peer(client) + QStringLiteral("]abc\r\n");
    })) << Received().toStdString();
    EXPECT_TRUE(Logged(U("从") + Peer(client) + U("接收了3字节")));

    // While the area is paused nothing is shown or logged.
    m_page->Area()->TogglePause();
    ASSERT_EQ(::send(client.Get(), "xyz", 3, 0), 3);
    uikit::testing::Pump(300);  // the chunk arrives while paused
    Control<QCheckBox>(1030)->setChecked(false);
    m_page->Area()->TogglePause();
    ASSERT_EQ(::send(client.Get(), "def", 3, 0), 3);
    EXPECT_TRUE(WaitUntil([&] { return Received().endsWith(QStringLiteral("def")); }));
    EXPECT_FALSE(Received().contains(QStringLiteral("xyz")));
    EXPECT_EQ(m_page->LogText().count(U("接收了3字节")), 2);
}

TEST_F(ServerPage, StopWithClientsClosesThemAllAndLogsEachInConnectionOrder) {
    const int port = Start();
    std::vector<platform::UniqueFd> clients;
    for (int i = 0; i < 3; ++i)
        clients.push_back(Connect(port));
    ASSERT_TRUE(WaitUntil([&] { return List()->count() == 3; }));
    Button(1007)->click();
    EXPECT_FALSE(m_page->IsRunning());
    EXPECT_EQ(Button(1007)->text(), U("创建"));
    EXPECT_EQ(List()->count(), 0);
    EXPECT_TRUE(Control<QLineEdit>(1008)->isEnabled());
    QString expected;
    for (const auto& client : clients)
        expected += U("远程IP:") + Peer(client) + U("与服务器断开连接！\r\n\r\n");
    EXPECT_TRUE(WaitUntil([&] { return m_page->LogText().endsWith(expected); })) << m_page->LogText().toStdString();
    for (const auto& client : clients) {
        char byte;
        EXPECT_EQ(::recv(client.Get(), &byte, 1, 0), 0) << "the server closed the connection";
    }
}

TEST_F(ServerPage, AServerSocketErrorStopsThePageAndItStartsAgain) {
    Start();
    ASSERT_EQ(::shutdown(m_page->Server()->ListeningSocket(), SHUT_RDWR), 0);
    ASSERT_TRUE(WaitUntil([&] { return !m_page->IsRunning(); }));
    EXPECT_TRUE(m_page->LogText().contains(U("服务器套接字发生错误:")));
    EXPECT_EQ(Button(1007)->text(), U("创建"));
    const int port = Start();
    platform::UniqueFd client = Connect(port);
    EXPECT_TRUE(WaitUntil([&] { return List()->count() == 1; }));
}

TEST_F(ServerPage, APortInUseLeavesThePageStopped) {
    int error = 0;
    platform::UniqueFd holder = platform::ListenTcp4(0, 1, error);
    Control<QLineEdit>(1008)->setText(QString::number(platform::LocalPort(holder.Get())));
    const QString log = m_page->LogText();
    Button(1007)->click();
    EXPECT_FALSE(m_page->IsRunning());
    EXPECT_EQ(Button(1007)->text(), U("创建"));
    EXPECT_EQ(m_page->LogText(), log);
}

TEST_F(ServerPage, WithoutClientsNothingIsSentAndContinuousSendingStaysOff) {
    Start();
    Control<QCheckBox>(1028)->click();
    EXPECT_FALSE(Control<QCheckBox>(1028)->isChecked());
    EXPECT_FALSE(m_page->Timers()->IsActive(CServerDlg::kContinuousTimer));
    Control<QPlainTextEdit>(1015)->setPlainText(QStringLiteral("x"));
    Button(1014)->click();
    EXPECT_TRUE(m_page->LogText().endsWith(U("客户端没有与服务器建立连接！\r\n\r\n")));
    EXPECT_EQ(m_page->SendToSelected(reinterpret_cast<const std::uint8_t*>("x"), 1), -1);
}

TEST_F(ServerPage, ALogOfMoreThan200LinesIsEmptiedBeforeTheNextEntry) {
    const QString entry = U("客户端没有与服务器建立连接！\r\n\r\n");
    // Each entry adds two lines; the start-up notes leave the log at 8 lines.
    for (int i = 0; i < 97; ++i)
        Button(1014)->click();
    EXPECT_TRUE(m_page->LogText().startsWith(U("注意事项")));
    EXPECT_EQ(m_page->LogText().count(QLatin1Char('\n')) + 1, 202);
    Button(1014)->click();
    EXPECT_EQ(m_page->LogText(), entry);
}

}  // namespace

namespace {

// A client that resets its connection is reported once, with its error, whether the server's
// loop or a send from the page notices first.
TEST_F(ServerPage, AClientThatReadsNothingIsNeitherWaitedForNorDroppedAndLaterGetsWhatWasCounted) {
    const int port = Start();
    // A client with a small window: the page's socket for it fills at once.
    platform::UniqueFd client = platform::testing::ConnectSlowPeer(port);
    ASSERT_TRUE(client.Valid());
    ASSERT_TRUE(WaitUntil([&] { return List()->count() == 1; }));

    QString text;
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("%1,").arg(i, 9, 10, QLatin1Char('0'));
    Control<QPlainTextEdit>(1015)->setPlainText(text);
    Control<QCheckBox>(1028)->setChecked(true);
    Control<QLineEdit>(1017)->setText(QStringLiteral("10"));  // read while ticked
    ASSERT_TRUE(m_page->Timers()->IsActive(CServerDlg::kContinuousTimer));
    {
        uikit::testing::TickWatch watch;
        uikit::testing::Pump(1200);
        EXPECT_LT(watch.LongestGapMs(), 60) << "the window waited";
    }
    Control<QCheckBox>(1028)->setChecked(false);
    EXPECT_FALSE(m_page->Timers()->IsActive(CServerDlg::kContinuousTimer));
    EXPECT_EQ(List()->count(), 1) << "a slow client stays";
    EXPECT_FALSE(m_page->LogText().contains(U("客户端套接字发生错误")));

    std::string got;
    char buffer[65536];
    for (int quiet = 0; quiet < 100;) {
        const ssize_t n = ::recv(client.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            quiet = 0;
        } else {
            uikit::testing::Pump(5);
            ++quiet;
        }
    }
    const std::string one = text.toStdString();
    ASSERT_FALSE(got.empty());
    for (std::size_t at = 0; at < got.size(); at += one.size())
        ASSERT_EQ(got.compare(at, one.size(), one), 0) << "at " << at;
    EXPECT_EQ(quillon::ControlText(Control<QWidget>(1195)), U("发送区：已发送%1字节").arg(got.size()));
}

TEST_F(ServerPage, AResetClientIsReportedOnceWhoeverNoticesIt) {
    const int port = Start();
    for (const bool sendAtOnce : {true, false}) {
        platform::UniqueFd client = Connect(port);
        ASSERT_TRUE(WaitUntil([&] { return List()->count() == 1; }));
        const QString peer = Peer(client);
        linger reset{1, 0};
        ASSERT_EQ(::setsockopt(client.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        client.Reset();
        Control<QPlainTextEdit>(1015)->setPlainText(QStringLiteral("after the reset"));
        if (sendAtOnce)
            Button(1014)->click();
        ASSERT_TRUE(Logged(U("远程IP:") + peer + U("与服务器断开连接！")));
        uikit::testing::Pump(100);
        EXPECT_EQ(m_page->LogText().count(U("远程IP:") + peer + U("与服务器断开连接！")), 1) << sendAtOnce;
        EXPECT_EQ(m_page->LogText().count(U("客户端套接字发生错误:")), sendAtOnce ? 1 : 2);
        EXPECT_EQ(List()->count(), 0);
        EXPECT_EQ(m_page->Server()->ClientCount(), 0u);
    }
}

TEST_F(ServerPage, TheLogViewShowsEveryEntryAsLoggedAcrossAnEmptyingAndADoubleClickEmptiesBoth) {
    uikit::StreamView* view = Control<uikit::StreamView>(1016);
    const auto shown = [&] { return QString(m_page->LogText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); };
    // Enough entries to empty the log once, then receptions of two clients handed over together.
    for (int i = 0; i < 120; ++i)
        Button(1014)->click();
    const int port = Start();
    platform::UniqueFd first = Connect(port);
    platform::UniqueFd second = Connect(port);
    ASSERT_TRUE(WaitUntil([&] { return List()->count() == 2; }));
    ASSERT_EQ(::send(first.Get(), "abcd", 4, 0), 4);
    ASSERT_EQ(::send(second.Get(), "ef", 2, 0), 2);
    ASSERT_TRUE(Logged(U("从") + Peer(first) + U("接收了4字节")));
    ASSERT_TRUE(Logged(U("从") + Peer(second) + U("接收了2字节")));
    EXPECT_FALSE(m_page->LogText().startsWith(U("注意事项")));
    EXPECT_TRUE(WaitUntil([&] { return view->Text() == shown(); })) << view->Text().toStdString();

    QWidget* viewport = view->viewport();
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(4, 4), viewport->mapToGlobal(QPointF(4, 4)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &click);
    EXPECT_TRUE(m_page->LogText().isEmpty());
    EXPECT_TRUE(view->Text().isEmpty());
}

TEST_F(ServerPage, WhatAClientSendsJustBeforeItClosesIsAllShownAndLoggedBeforeItsDisconnection) {
    const int port = Start();
    // Less than one read, exactly one, and several reads with a short one at the end.
    for (const int size : {3, static_cast<int>(CTCPServer::kReceiveSize), 5000}) {
        m_page->Area()->SetText({});
        const long long before = m_page->Area()->Total();
        platform::UniqueFd client = Connect(port);
        const QString peer = Peer(client);
        const std::string bytes(static_cast<std::size_t>(size), 'q');
        ASSERT_EQ(::send(client.Get(), bytes.data(), bytes.size(), 0), size);
        client.Reset();
        const QString left = U("远程IP:") + peer + U("与服务器断开连接！");
        ASSERT_TRUE(Logged(left)) << size;
        EXPECT_EQ(m_page->Area()->Total() - before, size);
        EXPECT_EQ(Received(), QString::fromStdString(bytes));
        const QString log = m_page->LogText();
        const QString reception = U("从") + peer + U("接收了");
        long long logged = 0;
        qsizetype last = -1;
        for (qsizetype at = log.indexOf(reception); at >= 0; at = log.indexOf(reception, at + 1)) {
            const qsizetype digits = at + reception.size();
            logged += log.mid(digits, log.indexOf(U("字节"), digits) - digits).toLongLong();
            last = at;
        }
        EXPECT_EQ(logged, size);
        EXPECT_LT(last, log.indexOf(left)) << size;
        EXPECT_TRUE(WaitUntil([&] { return List()->count() == 0; }));
    }
}

}  // namespace
