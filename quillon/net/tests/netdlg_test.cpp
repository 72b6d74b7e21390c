// The network page against peers on 127.0.0.1, driven through its controls.
#include "netdlg.h"

#include <gtest/gtest.h>

#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QRegularExpression>

#include "controls.h"
#include "fitcheck.h"
#include "dataarea.h"
#include "dataareasentline.h"
#include "eventloop.h"
#include "filedialog.h"
#include "ipaddressctrl.h"
#include "listctrlex.h"
#include "moresenddialog.h"
#include "moresenddialog.h"
#include "numberedtimers.h"
#include "portmonitordialog.h"
#include "sendfile.h"
#include "slowpeer.h"
#include "socketutil.h"
#include "softsettings.h"

using uikit::testing::Pump;
using uikit::testing::WaitUntil;

namespace {

QString U(const char* text) {
    return QString::fromUtf8(text);
}

// A ping socket that takes every request and never answers.
class SilentPingSocket : public platform::PingSocket {
public:
    // An eventfd gives the ping code a real descriptor to wait on; its counter starts at 0 and
    // nothing here adds to it, so it never turns readable and the wait can only run out.
    SilentPingSocket() : m_fd(::eventfd(0, EFD_CLOEXEC)) {}
    platform::PingSocketKind Kind() const override { return platform::PingSocketKind::Datagram; }
    int Fd() const override { return m_fd.Get(); }
    bool SendTo(const std::uint8_t*, std::size_t, std::uint32_t) override { return true; }
    ssize_t Receive(std::uint8_t*, std::size_t, int&) override { return -1; }

private:
    platform::UniqueFd m_fd;
};

// Gives each test its own working folder and XDG_CONFIG_HOME, so what a page saves reaches neither
// the user's settings nor the next test. Both are process-wide and are put back in TearDown(),
// which means these tests cannot run side by side in one process.
class NetPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_config.isValid());
        m_previousDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
        m_previousXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        quillon::SetDefaultsRestored(false);
    }
    void TearDown() override {
        // The page goes while the temporary folders are still in force, so anything it saves on
        // closing lands there.
        m_page.reset();
        qputenv("XDG_CONFIG_HOME", m_previousXdg);
        QDir::setCurrent(m_previousDir);
    }

    // The old page is destroyed before the new one is built. A plain assignment would build the
    // new one first, and it could then read settings the old one had not saved yet.
    CNetDlg& NewPage() {
        m_page.reset();
        m_page = std::make_unique<CNetDlg>();
        return *m_page;
    }
    // Controls are found by number: 1018 is the address, 1020 the send text, 1023 and 1021 open or
    // close TCP and UDP, 1013 and 1014 send over them, 1028 is continuous sending, and 1084 shows
    // the sent counts.
    template <typename T> T* Control(int id) { return uikit::testing::Control<T>(*m_page, id); }
    QPushButton* Button(int id) { return Control<QPushButton>(id); }
    QLineEdit* Edit(int id) { return Control<QLineEdit>(id); }
    QString TcpText() {
        m_page->TcpArea()->FlushView();
        return m_page->TcpArea()->Text();
    }
    QString UdpText() {
        m_page->UdpArea()->FlushView();
        return m_page->UdpArea()->Text();
    }
    // Source port 0 lets the system choose a free one, so tests do not clash over a fixed port.
    // Tests that leave one protocol closed pass 9 as its destination, which is then never
    // contacted.
    void Destination(int tcpPort, int udpPort, int tcpSource = 0, int udpSource = 0) {
        Control<CIPAddressCtrl>(1018)->SetText(QStringLiteral("127.0.0.1"));
        Edit(1008)->setText(QString::number(tcpSource));
        Edit(1009)->setText(QString::number(tcpPort));
        Edit(1015)->setText(QString::number(udpSource));
        Edit(1016)->setText(QString::number(udpPort));
    }
    void SetSendText(const QString& text) { Control<QPlainTextEdit>(1020)->setPlainText(text); }

    std::unique_ptr<CNetDlg> m_page;
    QTemporaryDir m_dir;
    QTemporaryDir m_config;
    QString m_previousDir;
    QByteArray m_previousXdg;
};

// Reads until want bytes are there, the peer closes, or 5 seconds pass without data, so a missing
// byte ends in a failed comparison and not in a hang. It may return more than want, as each recv
// takes up to 4096 bytes. The window's event loop does not run meanwhile, so bytes that still need
// an event of the page cannot arrive.
std::string ReadSome(int fd, std::size_t want) {
    std::string got;
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (got.size() < want && ::poll(&p, 1, 5000) == 1) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

TEST_F(NetPage, StartsWithItsDefaultsAndKeepsWhatWasTypedForTheNextStart) {
    NewPage();
    EXPECT_EQ(Control<CIPAddressCtrl>(1018)->Text(), QStringLiteral("192.168.1.218"));
    EXPECT_EQ(Edit(1008)->text(), QStringLiteral("80"));
    EXPECT_EQ(Edit(1009)->text(), QStringLiteral("80"));
    EXPECT_EQ(Edit(1015)->text(), QStringLiteral("2222"));
    EXPECT_EQ(Edit(1016)->text(), QStringLiteral("2222"));
    EXPECT_EQ(Edit(1050)->text(), QStringLiteral("1000"));
    EXPECT_EQ(Edit(1055)->text(), QStringLiteral("1000"));
    EXPECT_EQ(Edit(1056)->text(), QStringLiteral("40"));
    EXPECT_TRUE(TcpText().startsWith(U("\r\n进行网络调试时请注意：")));
    EXPECT_TRUE(TcpText().endsWith(U("3：请检查IP地址、源端口、目的端口是否填写正确")));
    EXPECT_EQ(m_page->TcpIcon(), CNetDlg::kClosedIcon);

    // Each address and port differs from its default checked above, so a second page that merely
    // showed defaults again would fail. The line break in the send text has to survive saving as
    // well.
    Control<CIPAddressCtrl>(1018)->SetText(QStringLiteral("10.1.2.3"));
    Edit(1008)->setText(QStringLiteral("0"));
    Edit(1009)->setText(QStringLiteral("8000"));
    Edit(1015)->setText(QStringLiteral("7001"));
    Edit(1016)->setText(QStringLiteral("7002"));
    SetSendText(QStringLiteral("AT\nOK"));
    NewPage();
    EXPECT_EQ(Control<CIPAddressCtrl>(1018)->Text(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(Edit(1008)->text(), QStringLiteral("0"));
    EXPECT_EQ(Edit(1009)->text(), QStringLiteral("8000"));
    EXPECT_EQ(Edit(1015)->text(), QStringLiteral("7001"));
    EXPECT_EQ(Edit(1016)->text(), QStringLiteral("7002"));
    EXPECT_EQ(Control<QPlainTextEdit>(1020)->toPlainText(), QStringLiteral("AT\nOK"));
}

// The first round lets the system choose the source port, the second asks for a given one and
// checks that the connection really uses it. Each round builds a fresh page and goes from connect
// to the peer's close.
TEST_F(NetPage, TcpConnectsSendsReceivesAndFollowsThePeersClose) {
    for (const bool fixedSource : {false, true}) {
        int error = 0;
        platform::UniqueFd listener = platform::ListenTcp4(0, 4, error);
        ASSERT_TRUE(listener.Valid());
        int source = 0;
        if (fixedSource) {
            // The system picks a port that is free now, and the probe closes at the end of this
            // block so that the page can bind it.
            platform::UniqueFd probe = platform::ListenTcp4(0, 1, error);
            source = platform::LocalPort(probe.Get());
        }
        NewPage();
        Destination(platform::LocalPort(listener.Get()), 9, source);
        m_page->OnTcpMonitor();
        m_page->TcpMonitor()->OnStartMonitor();

        Button(1023)->click();
        ASSERT_TRUE(WaitUntil([&] { return m_page->IsTcpOpen(); }));
        EXPECT_EQ(TcpText(), U("TCP连接成功！"));
        EXPECT_EQ(Button(1023)->text(), U("关闭TCP"));
        EXPECT_FALSE(Edit(1008)->isEnabled());
        EXPECT_EQ(m_page->TcpIcon(), CNetDlg::kOpenIcon);
        if (fixedSource) {
            EXPECT_EQ(m_page->TcpLocalPort(), source);
        }
        EXPECT_GT(m_page->TcpLocalPort(), 0);
        // The kernel completes the handshake from the listener's queue, so the page is connected
        // before anyone calls accept here.
        platform::UniqueFd peer(::accept(listener.Get(), nullptr, nullptr));
        ASSERT_TRUE(peer.Valid());

        ASSERT_EQ(::send(peer.Get(), "AB\n", 3, 0), 3);
        EXPECT_TRUE(WaitUntil([&] { return TcpText().endsWith(QStringLiteral("AB\r\n")); }));

        SetSendText(QStringLiteral("12 34"));
        // With 1010 ticked the text is read as hex: "12 34" leaves as the two bytes 0x12 and 0x34,
        // so the count below is 2 and not 5.
        Control<QCheckBox>(1010)->setChecked(true);
        Button(1013)->click();
        EXPECT_EQ(ReadSome(peer.Get(), 2), std::string("\x12\x34"));
        EXPECT_EQ(quillon::ControlText(Control<QWidget>(1084)), U("发送区：TCP已发送2字节，UDP已发送0字节"));

        // Continuous sending runs while connected and stops when the peer leaves.
        Control<QCheckBox>(1028)->click();
        EXPECT_TRUE(m_page->Timers()->IsActive(CNetDlg::kTcpContinuousTimer));
        peer.Reset();
        ASSERT_TRUE(WaitUntil([&] { return !m_page->IsTcpOpen(); }));
        EXPECT_EQ(Button(1023)->text(), U("打开TCP"));
        EXPECT_TRUE(Edit(1008)->isEnabled());
        EXPECT_EQ(m_page->TcpIcon(), CNetDlg::kClosedIcon);
        EXPECT_FALSE(m_page->Timers()->IsActive(CNetDlg::kTcpContinuousTimer));
        EXPECT_FALSE(m_page->Timers()->IsActive(CNetDlg::kTcpStatusTimer));

        // The monitor saw the open, the send, the receive and the close, in that order.
        CListCtrlEx* rows = m_page->TcpMonitor()->List();
        QStringList kinds;
        for (int row = 0; row < rows->RowCount(); ++row)
            kinds << rows->Text(row, 1);
        // R comes before S because the peer's "AB\n" was received before the page sent. Continuous
        // sending may add further S rows, so only the first three and the last are compared.
        EXPECT_EQ(kinds.mid(0, 3), QStringList({QStringLiteral("O"), QStringLiteral("R"), QStringLiteral("S")}));
        EXPECT_EQ(kinds.last(), QStringLiteral("C"));
    }
}

// The number in a sent line, "发送区：TCP已发送%d字节，UDP已发送%d字节" (which: 0 TCP, 1 UDP).
qint64 SentOf(const QString& line, int which) {
    QStringList numbers;
    // Digits directly before 字节 are collected from left to right: a line with TCP at 2 and UDP at
    // 8 gives {2, 8}, so which 1 returns 8. A line with too few numbers returns -1, which no real
    // count equals.
    for (auto it = QRegularExpression(QStringLiteral("(\\d+)字节")).globalMatch(line); it.hasNext();)
        numbers << it.next().captured(1);
    return which < numbers.size() ? numbers[which].toLongLong() : -1;
}

// Reads what the peer has, while the window runs, until nothing more came for a while.
std::string DrainWhilePumping(int fd) {
    std::string got;
    char buffer[65536];
    QElapsedTimer quiet;
    quiet.start();
    // Each arrival restarts the 500 ms. The window has to run in between, because reports of
    // finished sends reach the page through its event loop and raise the count the caller
    // compares.
    while (quiet.elapsed() < 500) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            quiet.restart();
        } else {
            Pump(5);
        }
    }
    return got;
}

TEST_F(NetPage, APeerThatReadsNothingNeverHoldsUpTheWindowAndLaterGetsExactlyWhatWasCounted) {
    int error = 0;
    platform::UniqueFd listener = platform::ListenTcp4(0, 4, error);
    // A small window on the peer's side: the page's socket fills at once.
    platform::testing::UseSmallWindow(listener.Get());
    NewPage();
    Destination(platform::LocalPort(listener.Get()), 9);
    Button(1023)->click();
    ASSERT_TRUE(WaitUntil([&] { return m_page->IsTcpOpen(); }));
    platform::UniqueFd peer(::accept(listener.Get(), nullptr, nullptr));
    ASSERT_TRUE(peer.Valid());

    QString text;
    // 3000 pieces of nine digits and a comma make 30,000 characters. The pieces count up from
    // 000000000, so lost, repeated or shifted bytes show in the comparison.
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("%1").arg(i % 10000, 9, 10, QLatin1Char('0')) + QLatin1Char(',');
    SetSendText(text);  // 30,000 characters
    Control<QCheckBox>(1028)->setChecked(true);
    Edit(1050)->setText(QStringLiteral("10"));  // read while ticked
    ASSERT_TRUE(m_page->Timers()->IsActive(CNetDlg::kTcpContinuousTimer));
    {
        // The watch follows the window's event loop for the 1,200 ms pumped here. A send that
        // blocked on the full socket would stop the loop and appear as one long gap, and the least
        // tick count proves that the loop was really running.
        uikit::testing::TickWatch watch;
        Pump(1000);
        // A row of the multi-send window goes the same way, behind the sends already queued.
        Button(1052)->click();
        auto* window = m_page->findChild<CMoreSendDialog*>();
        ASSERT_NE(window, nullptr);
        window->RowEdit(0)->setText(QStringLiteral("row"));
        window->SendRow(0);
        Pump(200);
        EXPECT_LT(watch.LongestGapMs(), 60) << "the window waited";
        EXPECT_GT(watch.Ticks(), 50);
    }
    Control<QCheckBox>(1028)->setChecked(false);
    EXPECT_FALSE(m_page->Timers()->IsActive(CNetDlg::kTcpContinuousTimer)) << "unticking acts at once";

    const std::string got = DrainWhilePumping(peer.Get());
    const qint64 counted = SentOf(quillon::ControlText(Control<QWidget>(1084)), 0);
    const std::string one = text.toStdString();
    ASSERT_GT(counted, 0);
    // With sends of 30,000 bytes, a count of 90,000 passes, while 95,000 would mean that part of a
    // send was counted.
    EXPECT_EQ(counted % static_cast<qint64>(one.size()), 0) << "only whole sends are counted";
    // The row went out between two sends of the area, uncounted (multi-send counts nothing).
    std::string expected;
    bool rowSeen = false;
    // Walks the stream in steps of 30,000 bytes, or once of 3 for the row. Each text starts with a
    // digit, so "row" cannot be mistaken for one; a torn send, a cut end or a second row fails at
    // its offset.
    for (std::size_t at = 0; at < got.size();) {
        if (!rowSeen && got.compare(at, 3, "row") == 0) {
            rowSeen = true;
            at += 3;
            continue;
        }
        ASSERT_EQ(got.compare(at, one.size(), one), 0) << "at " << at;
        at += one.size();
    }
    EXPECT_TRUE(rowSeen);
    // Equality covers both directions: no counted byte was lost, and no byte of the area arrived
    // uncounted.
    EXPECT_EQ(static_cast<qint64>(got.size()) - 3, counted);
}

TEST_F(NetPage, ButtonClosesTheConnectionAndAFailedConnectSaysSo) {
    int error = 0;
    platform::UniqueFd listener = platform::ListenTcp4(0, 4, error);
    NewPage();
    Destination(platform::LocalPort(listener.Get()), 9);
    Button(1023)->click();
    ASSERT_TRUE(WaitUntil([&] { return m_page->IsTcpOpen(); }));
    Button(1023)->click();
    ASSERT_TRUE(WaitUntil([&] { return TcpText() == U("TCP断开成功！"); }));
    EXPECT_FALSE(m_page->IsTcpOpen());

    // The number is read while the listener still holds it; after the reset a connect to it on
    // loopback is refused at once.
    const int port = platform::LocalPort(listener.Get());
    listener.Reset();  // nobody listens there any more
    Destination(port, 9);
    Button(1023)->click();
    EXPECT_TRUE(WaitUntil([&] { return TcpText() == U("TCP连接失败！"); }));
    EXPECT_FALSE(m_page->IsTcpOpen());
    SetSendText(QStringLiteral("x"));
    Button(1013)->click();  // closed: nothing is sent or counted
    // The bracketed hint is still there; the lines that the other tests read after a real send no
    // longer have it.
    EXPECT_EQ(quillon::ControlText(Control<QWidget>(1084)),
              U("发送区：TCP已发送0字节，UDP已发送0字节（提示：双击文本框可以支持Bin/Txt文件发送）"));
}

// A listener whose accept queue is full drops new connection requests, so a connect to it takes
// until the queue has room (the client repeats its request after a second or more).
struct SlowListener {
    // A backlog of 0 still lets Linux queue one finished connection. filler takes that place and,
    // as a member, holds it until the struct goes, so the next connect finds the queue full.
    SlowListener() {
        int error = 0;
        listener = platform::ListenTcp4(0, 0, error);
        port = platform::LocalPort(listener.Get());
        filler = platform::ConnectTcp4("127.0.0.1", static_cast<std::uint16_t>(port), error);
    }
    platform::UniqueFd listener;
    platform::UniqueFd filler;
    int port = 0;
};

TEST_F(NetPage, ASecondPressDuringASlowConnectDisconnectsOnceConnected) {
    SlowListener slow;
    ASSERT_TRUE(slow.filler.Valid());
    NewPage();
    Destination(slow.port, 9);
    QList<bool> states;
    QObject::connect(m_page.get(), &CNetDlg::tcpStateChanged, [&](bool open) { states << open; });
    Button(1023)->click();
    Pump(100);  // the window keeps running while the connect waits
    EXPECT_FALSE(m_page->IsTcpOpen());
    Button(1023)->click();
    // This accept takes filler's connection off the queue, not the page's. The page gets in only
    // when its connection request is repeated, which explains the long 15-second limit.
    platform::UniqueFd first(::accept(slow.listener.Get(), nullptr, nullptr));  // room for the page
    ASSERT_TRUE(WaitUntil([&] { return states.size() == 2; }, 15000));
    EXPECT_EQ(states, QList<bool>({true, false}));
    EXPECT_EQ(TcpText(), U("TCP断开成功！"));
}

// Nobody accepts here, so the queue stays full and the connect is still waiting when the page is
// destroyed.
TEST_F(NetPage, ClosingThePageDuringASlowConnectEndsTheTask) {
    SlowListener slow;
    ASSERT_TRUE(slow.filler.Valid());
    NewPage();
    Destination(slow.port, 9);
    Button(1023)->click();
    Pump(100);
    m_page.reset();  // hangs if the connect task is not released
    SUCCEED();
}

// first is the destination typed into the page, second a stranger to it. The same send button
// reaches first before second has written, and second afterwards.
TEST_F(NetPage, UdpAnswersTheLastSender) {
    int error = 0;
    platform::UniqueFd first = platform::OpenUdp4(0, error);
    platform::UniqueFd second = platform::OpenUdp4(0, error);
    NewPage();
    Destination(9, platform::LocalPort(first.Get()));
    Button(1021)->click();
    ASSERT_TRUE(m_page->IsUdpOpen());
    EXPECT_EQ(UdpText(), U("UDP打开成功！"));
    EXPECT_EQ(Button(1021)->text(), U("关闭UDP"));
    EXPECT_FALSE(Edit(1015)->isEnabled());

    SetSendText(QStringLiteral("ping"));
    Button(1014)->click();
    EXPECT_EQ(ReadSome(first.Get(), 4), "ping");

    // The page's source port was given as 0, so the port the system chose has to be asked for. The
    // page learns where to answer from this datagram alone.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(m_page->UdpLocalPort()));
    ASSERT_EQ(::sendto(second.Get(), "pong", 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 4);
    ASSERT_TRUE(WaitUntil([&] { return UdpText().endsWith(QStringLiteral("pong")); }));
    Button(1014)->click();
    EXPECT_EQ(ReadSome(second.Get(), 4), "ping");
    EXPECT_EQ(quillon::ControlText(Control<QWidget>(1084)), U("发送区：TCP已发送0字节，UDP已发送8字节"));

    Button(1021)->click();
    EXPECT_FALSE(m_page->IsUdpOpen());
    EXPECT_EQ(UdpText(), U("UDP关闭成功！"));
    EXPECT_TRUE(Edit(1015)->isEnabled());

    // A source port another socket holds cannot be opened.
    Destination(9, 9, 0, platform::LocalPort(first.Get()));
    Button(1021)->click();
    EXPECT_FALSE(m_page->IsUdpOpen());
    EXPECT_EQ(UdpText(), U("UDP打开失败！"));
}

// The peer's last bytes and its close may come within one status tick: the closed link still
// shows the final count. A datagram of no bytes closes UDP, and the area says so.
TEST_F(NetPage, ACloseShowsTheFinalCountAndAnEmptyDatagramClosesUdpSayingSo) {
    int error = 0;
    platform::UniqueFd listener = platform::ListenTcp4(0, 4, error);
    platform::UniqueFd udpPeer = platform::OpenUdp4(0, error);
    NewPage();
    Destination(platform::LocalPort(listener.Get()), platform::LocalPort(udpPeer.Get()));
    Button(1023)->click();
    ASSERT_TRUE(WaitUntil([&] { return m_page->IsTcpOpen(); }));
    Button(1021)->click();
    ASSERT_TRUE(m_page->IsUdpOpen());
    {
        // The peer lives only in this block, so its close follows directly on its five bytes.
        platform::UniqueFd peer(::accept(listener.Get(), nullptr, nullptr));
        ASSERT_TRUE(peer.Valid());
        ASSERT_EQ(::send(peer.Get(), "12345", 5, 0), 5);
    }
    ASSERT_TRUE(WaitUntil([&] { return !m_page->IsTcpOpen(); }));
    EXPECT_TRUE(quillon::ControlText(Control<QWidget>(1082)).startsWith(U("TCP：已接收5字节，")))
        << quillon::ControlText(Control<QWidget>(1082)).toStdString();

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(m_page->UdpLocalPort()));
    const auto* address = reinterpret_cast<const sockaddr*>(&to);
    ASSERT_EQ(::sendto(udpPeer.Get(), "pong", 4, 0, address, sizeof to), 4);
    // A result of 0 is success here: UDP allows a datagram without data, and a receiving call also
    // gives 0 for it. The page treats it as the end, so the earlier "pong" stays and the closing
    // text follows on a line of its own.
    ASSERT_EQ(::sendto(udpPeer.Get(), "", 0, 0, address, sizeof to), 0);
    ASSERT_TRUE(WaitUntil([&] { return !m_page->IsUdpOpen(); }));
    EXPECT_EQ(UdpText(), U("UDP打开成功！pong\r\nUDP已关闭！"));
    EXPECT_TRUE(quillon::ControlText(Control<QWidget>(1083)).startsWith(U("UDP：已接收4字节，")))
        << quillon::ControlText(Control<QWidget>(1083)).toStdString();
    EXPECT_EQ(Button(1021)->text(), U("打开UDP"));
    EXPECT_TRUE(TcpText().endsWith(QStringLiteral("12345"))) << TcpText().toStdString();
    uikit::testing::ExpectTextsFit(*m_page, uikit::testing::kSmallScreen, QStringLiteral("quillon-net-closed"));
}

TEST_F(NetPage, PingPrintsAReplyOrATimeoutLine) {
    // The opener is replaced in each round: a real socket on loopback, one that stays silent, and
    // none at all. The last two have to print the same line.
    struct Case {
        const char* what;
        CNetDlg::PingSocketOpener opener;
        const char* line;
    } cases[] = {
        {"loopback", [] { return platform::OpenPingSocket(); },
         "\r\nReply from 127.0.0.1 : bytes32 time<1ms TTL=64.\r\n"},
        {"never answers", [] { return std::make_unique<SilentPingSocket>(); }, "\r\nRequest timed out.\r\n"},
        {"no socket", [] { return std::unique_ptr<platform::PingSocket>(); }, "\r\nRequest timed out.\r\n"},
    };
    for (Case& c : cases) {
        NewPage();
        Control<CIPAddressCtrl>(1018)->SetText(QStringLiteral("127.0.0.1"));
        m_page->SetPingSocketOpener(c.opener);
        // The area opens with its notes, so it is emptied first; otherwise the wait for any text
        // would end before the ping had printed.
        m_page->TcpArea()->SetText({});
        Button(1034)->click();
        EXPECT_EQ(Button(1034)->text(), U("取消"));
        EXPECT_TRUE(WaitUntil([&] { return !TcpText().isEmpty(); })) << c.what;
        EXPECT_EQ(TcpText(), U(c.line)) << c.what;
        Button(1034)->click();
        EXPECT_EQ(Button(1034)->text(), QStringLiteral("Ping"));
        // Ping lines are not received data.
        EXPECT_EQ(m_page->TcpArea()->Total(), 0) << c.what;
    }
}

TEST(IPAddressCtrl, TakesDottedAddressesOnly) {
    CIPAddressCtrl control;
    struct Case {
        const char* text;
        bool taken;
        const char* shown;
    } cases[] = {
        {"127.0.0.1", true, "127.0.0.1"},    {" 10.20.30.40 ", true, "10.20.30.40"}, {"1.2.3", false, "10.20.30.40"},
        {"1.2.3.256", false, "10.20.30.40"}, {"a.b.c.d", false, "10.20.30.40"},      {"0.0.0.0", true, "0.0.0.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(control.SetText(QString::fromLatin1(c.text)), c.taken) << c.text;
        EXPECT_EQ(control.Text(), QString::fromLatin1(c.shown)) << c.text;
    }
}

TEST(IPAddressCtrl, TypingMovesOnAndCapsTheOctet) {
    CIPAddressCtrl control;
    control.show();
    // The focused field is looked up for each key, because the control moves the focus on by
    // itself while the keys arrive.
    const auto type = [&](const QString& keys) {
        for (QChar c : keys) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(focus, &press);
        }
    };
    control.activateWindow();
    control.Field(0)->setFocus();
    Pump(10);
    if (!control.Field(0)->hasFocus())
        GTEST_SKIP() << "no keyboard focus on this platform";
    // 192 fills its field and the dot after it must not skip another one, 7 moves on by its dot,
    // and 999 is capped to 255.
    type(QStringLiteral("192.168.7.999"));
    EXPECT_EQ(control.Text(), QStringLiteral("192.168.7.255"));
}

}  // namespace

namespace {

TEST_F(NetPage, MultiSendRowsGoOverTcpOrUdpAndAFileOverTcp) {
    int error = 0;
    platform::UniqueFd listener = platform::ListenTcp4(0, 4, error);
    platform::UniqueFd udpPeer = platform::OpenUdp4(0, error);
    NewPage();
    Destination(platform::LocalPort(listener.Get()), platform::LocalPort(udpPeer.Get()));
    Button(1023)->click();
    ASSERT_TRUE(WaitUntil([&] { return m_page->IsTcpOpen(); }));
    platform::UniqueFd peer(::accept(listener.Get(), nullptr, nullptr));
    Button(1021)->click();
    ASSERT_TRUE(m_page->IsUdpOpen());

    Button(1052)->click();
    auto* window = m_page->findChild<CMoreSendDialog*>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), U("网络多项发送"));
    window->RowEdit(0)->setText(QStringLiteral("row"));
    window->SendRow(0);
    EXPECT_EQ(ReadSome(peer.Get(), 3), "row");
    window->OnTarget2();
    window->SendRow(0);
    EXPECT_EQ(ReadSome(udpPeer.Get(), 3), "row");

    // A loaded file goes out whole over the protocol whose send button was pressed.
    QFile file(QDir(m_dir.path()).filePath(QStringLiteral("block.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray content(2500, 'f');
    file.write(content);
    file.close();
    ASSERT_EQ(m_page->File()->Load(file.fileName()), quillon::SendFile::LoadResult::Loaded);
    Button(1013)->click();
    // The file is unloaded once it is sent, which serves here as the sign of its end.
    ASSERT_TRUE(WaitUntil([&] { return !m_page->File()->IsLoaded(); }));
    EXPECT_TRUE(ReadSome(peer.Get(), 2500) == content.toStdString());
    // The count holds the file's 2500 bytes alone: the three bytes sent by a row over each
    // protocol are left out.
    EXPECT_EQ(quillon::ControlText(Control<QWidget>(1084)), U("发送区：TCP已发送2500字节，UDP已发送0字节"));
}

}  // namespace

TEST_F(NetPage, ARowPressedDuringAFileSendGoesOutAfterItAndTicksAreDropped) {
    int error = 0;
    platform::UniqueFd listener = platform::ListenTcp4(0, 4, error);
    ASSERT_TRUE(listener.Valid());
    NewPage();
    Destination(platform::LocalPort(listener.Get()), 9);
    Button(1023)->click();
    ASSERT_TRUE(WaitUntil([&] { return m_page->IsTcpOpen(); }));
    platform::UniqueFd peer(::accept(listener.Get(), nullptr, nullptr));
    ASSERT_TRUE(peer.Valid());

    Button(1052)->click();
    auto* multi = m_page->findChild<CMoreSendDialog*>();
    ASSERT_NE(multi, nullptr);
    multi->RowEdit(0)->setText(QStringLiteral("ZZ"));
    multi->RowEdit(1)->setText(QStringLiteral("WW"));
    // A period of 60 seconds keeps the cyclic timer from firing during the test, so the only tick
    // is the one made by hand below.
    multi->findChild<QLineEdit*>(QStringLiteral("id1055"))->setText(QStringLiteral("60000"));
    multi->findChild<QPushButton*>(QStringLiteral("id1049"))->click();

    // All bytes are below 64, so the letters W (87) and Z (90) cannot occur in the file and would
    // stand out on the wire. 13 times i alone repeats every 64 bytes; adding i / 509 changes the
    // pattern along the file, so swapped or repeated blocks are noticed.
    QByteArray content(8192, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 13 + i / 509) % 64);
    QFile file(m_dir.filePath(QStringLiteral("send.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    uikit::FileDialogRecorder dialogs;
    dialogs.QueueAnswer(file.fileName());
    // QPlainTextEdit gets its mouse events through the viewport, so the double-click is sent there
    // and not to the edit itself.
    QWidget* viewport = Control<QPlainTextEdit>(1020)->viewport();
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(4, 4), viewport->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &click);

    Button(1013)->click();
    // The first block goes out from the event loop: everything below happens during the send.
    multi->RowButton(1)->click();
    multi->OnTimer(CMoreSendDialog::kCyclicTimer);
    // A second press of send while the file is under way must not add the file again: the expected
    // bytes hold it once.
    Button(1013)->click();
    ASSERT_TRUE(WaitUntil([&] { return Control<QPlainTextEdit>(1020)->toPlainText().contains(U("发送文件完成")); }));

    const std::string wire = ReadSome(peer.Get(), static_cast<std::size_t>(content.size()) + 2);
    EXPECT_EQ(wire, content.toStdString() + "WW") << "the pressed row after the file; no tick's send";
    EXPECT_EQ(multi->CyclicRow(), 0) << "a dropped tick does not move the cyclic mode on";
}
