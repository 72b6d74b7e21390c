#include "varneldlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLineEdit>
#include <QMenuBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTime>

#include "automationids.h"
#include "childprocess.h"
#include "controls.h"
#include "eventloop.h"
#include "fitcheck.h"
#include "handover.h"
#include "messagebox.h"
#include "ptybridge.h"
#include "slowpeer.h"
#include "socketutil.h"
#include "tcpclientlink.h"
#include "tcpsocket.h"

using uikit::testing::Pump;
using uikit::testing::WaitUntil;

namespace {

// Reads exactly out.size() bytes without running the window's events.
bool ReceiveWithin(int fd, lockproto::Bytes& out, int limitMs) {
    std::size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (got < out.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        const ssize_t n = ::recv(fd, out.data() + got, out.size() - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Each window starts in its own directory, with or without a config.ini.
class ConsoleWindow : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousDir = QDir::currentPath();
        ASSERT_TRUE(m_dir.isValid());
        QDir::setCurrent(m_dir.path());
    }
    void TearDown() override {
        m_dialog.reset();
        QDir::setCurrent(m_previousDir);
    }
    void WriteConfig(const QByteArray& bytes) {
        QFile file(m_dir.filePath(QStringLiteral("config.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    CVarnelDlg& Open(const QByteArray& config = "[lock]\r\nHEAD=LOCK\r\n") {
        if (!config.isNull())
            WriteConfig(config);
        m_dialog = std::make_unique<CVarnelDlg>();
        return *m_dialog;
    }
    template <typename T>
    T* Control(int id) { return uikit::testing::Control<T>(*m_dialog, id); }
    QPushButton* Button(int id) { return Control<QPushButton>(id); }
    void Type(const QString& text) { Control<QPlainTextEdit>(1007)->setPlainText(text); }
    QStringList Lines() {
        QStringList lines = m_dialog->ReceiveText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        for (auto& line : lines) {
            // "hh:mm:ss.zzz-" stamps go; board event lines have none
            if (line.size() > 13 && line[2] == QLatin1Char(':') && line[12] == QLatin1Char('-'))
                line = line.mid(12);
        }
        return lines;
    }
    int StartServer() {
        Control<QSpinBox>(1010)->setValue(0);
        Button(1002)->click();
        EXPECT_TRUE(m_dialog->ServerRunning());
        return m_dialog->Server()->Port();
    }
    std::unique_ptr<ChildProcess> StartBoard(int port, const QStringList& extra = {}) {
        return std::make_unique<ChildProcess>(
            QStringLiteral(LOCKSIM_PATH),
            QStringList{QStringLiteral("tcp"), QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(port)} +
                extra);
    }

    uikit::MessageRecorder m_messages;
    QTemporaryDir m_dir;
    QString m_previousDir;
    std::unique_ptr<CVarnelDlg> m_dialog;
};

}  // namespace

TEST_F(ConsoleWindow, StartsWithItsListsAndTheHeaderFromConfig) {
    auto& dialog = Open();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Ketterly V3.4"));
    EXPECT_EQ(dialog.findChild<QMenuBar*>(), nullptr) << "the console window has its controls only";
    EXPECT_TRUE(m_messages.Texts().isEmpty());
    EXPECT_EQ(dialog.FrameHeader(), (lockproto::FrameHeader{'L', 'O', 'C', 'K'}));
    EXPECT_EQ(Control<QComboBox>(1023)->currentText(), QStringLiteral("9600"));
    auto* address = Control<QComboBox>(1011);
    auto* channel = Control<QComboBox>(1012);
    EXPECT_EQ(address->count(), 16);
    EXPECT_EQ(address->itemText(15), QStringLiteral("15"));
    EXPECT_EQ(channel->count(), 24);
    EXPECT_EQ(channel->currentText(), QStringLiteral("01"));
    EXPECT_EQ(Control<QLabel>(1008)->text(), QStringLiteral("接收区：已接收0字节"));
    EXPECT_EQ(Control<QLabel>(1009)->text(), QStringLiteral("发送区：已发送0字节"));
    EXPECT_EQ(Control<QLineEdit>(1021)->text(), QStringLiteral("192.168.1.200"));
    EXPECT_EQ(Control<QSpinBox>(1022)->value(), 2000);
    EXPECT_EQ(Control<QSpinBox>(1010)->value(), 8585);
    EXPECT_EQ(Button(1020)->text(), QStringLiteral("连接服务端"));
}

TEST_F(ConsoleWindow, CarriesItsAutomationId) {
    const AutomationIdsOn ids;
    Open();
    EXPECT_EQ(WithoutAutomationId({{m_dialog.get(), 102}}), QStringList());
}

TEST_F(ConsoleWindow, ConfigProblemsAreToldAndLeaveTheHeaderAtZero) {
    const std::pair<QByteArray, const char*> cases[] = {
        {QByteArray(), "缺少配置文件，请联系厂商！"},
        {QByteArray("HEADER:LOCK"), "配置文件错误！"},
    };
    for (const auto& [config, message] : cases) {
        m_messages.Clear();
        QFile::remove(m_dir.filePath(QStringLiteral("config.ini")));
        auto& dialog = Open(config);
        EXPECT_EQ(m_messages.Texts(), QStringList{QString::fromUtf8(message)});
        EXPECT_EQ(dialog.FrameHeader(), (lockproto::FrameHeader{0, 0, 0, 0}));
    }
}

TEST_F(ConsoleWindow, SendingNeedsATransportAndASelectedBoard) {
    Open();
    Type(QStringLiteral("12 34"));
    Button(1005)->click();
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("请先打开串口或TCP端口！")});

    StartServer();
    EXPECT_EQ(Button(1002)->text(), QStringLiteral("关闭端口"));
    EXPECT_FALSE(Button(1000)->isEnabled());
    EXPECT_FALSE(Button(1020)->isEnabled());
    EXPECT_FALSE(Control<QSpinBox>(1010)->isEnabled());
    m_messages.Clear();
    Button(1005)->click();
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("请选择TCP客户端！")});
    EXPECT_TRUE(m_dialog->ReceiveText().isEmpty()) << "nothing is logged";

    Button(1002)->click();
    EXPECT_EQ(Button(1002)->text(), QStringLiteral("创建端口"));
    EXPECT_TRUE(Button(1000)->isEnabled());
    EXPECT_TRUE(Button(1020)->isEnabled());
}

TEST_F(ConsoleWindow, AFailedServerStartChangesNothing) {
    Open();
    CTCPSocket other(1);
    ASSERT_TRUE(other.Listen(0));
    Control<QSpinBox>(1010)->setValue(other.Port());
    Button(1002)->click();
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("创建服务器出错!")});
    EXPECT_EQ(Button(1002)->text(), QStringLiteral("创建端口"));
    EXPECT_FALSE(m_dialog->ServerRunning());
    EXPECT_TRUE(Button(1000)->isEnabled());
    EXPECT_TRUE(Control<QSpinBox>(1010)->isEnabled());
}

TEST_F(ConsoleWindow, BoardsRegisterAreAnsweredAndListed) {
    Open();
    const int port = StartServer();
    auto board = StartBoard(port, {QStringLiteral("--id-prefix"), QStringLiteral("ABCD"), QStringLiteral("--heartbeat"),
                                   QStringLiteral("1")});
    auto* clients = Control<QComboBox>(1019);
    ASSERT_TRUE(WaitUntil([&] { return clients->currentText() == QStringLiteral("127.0.0.1-0:ABCD0001"); }))
        << clients->currentText().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return Lines().contains(QStringLiteral("服务器自动回复心跳")); }));
    const QStringList lines = Lines();
    EXPECT_EQ(lines.first(), QStringLiteral("设备上线"));
    EXPECT_TRUE(lines.contains(QStringLiteral("服务器自动回复注册")));
    EXPECT_TRUE(lines.contains(QStringLiteral("-0接收: 4C 4F 43 4B 09 00 80 00 82 ")));
    ASSERT_TRUE(board->WaitForOutput(QStringLiteral("recv: 4C 4F 43 4B 09 00 81 00 83")))
        << "registration reply with the configured header";
    EXPECT_TRUE(board->WaitForOutput(QStringLiteral("recv: 4C 4F 43 4B 09 00 80 00 82")));
    EXPECT_FALSE(m_dialog->ReceiveText().contains(QStringLiteral("发送"))) << "automatic replies are not send lines";

    // Open lock 5 of board 3: the frame goes through the send area to the selected board.
    Control<QComboBox>(1011)->setCurrentText(QStringLiteral("03"));
    Control<QComboBox>(1012)->setCurrentText(QStringLiteral("05"));
    Button(1013)->click();
    const lockproto::Bytes frame = lockproto::BuildLockFrame({'L', 'O', 'C', 'K'}, 3, 0x82,
                                                             std::array<std::uint8_t, 1>{5}.data(), 1);
    const QString hex = QString::fromStdString(ketterly::HexText(frame.data(), frame.size()));
    EXPECT_EQ(Control<QPlainTextEdit>(1007)->toPlainText(), hex);
    ASSERT_TRUE(WaitUntil([&] { return Lines().contains(QStringLiteral("-发送: ") + hex); }));
    EXPECT_TRUE(board->WaitForOutput(QStringLiteral("recv: ") + hex.trimmed()));
    EXPECT_EQ(Control<QLabel>(1009)->text(), QStringLiteral("发送区：已发送9字节"));

    // A second board clears the selection; silence for 120 ticks drops both.
    auto second = StartBoard(port);
    ASSERT_TRUE(WaitUntil([&] { return clients->count() == 2; }));
    EXPECT_EQ(clients->currentIndex(), -1);
    board->Kill();
    second->Kill();
    ASSERT_TRUE(WaitUntil([&] { return Lines().count(QStringLiteral("设备离线")) == 2; }));
    EXPECT_EQ(clients->count(), 0);
}

TEST_F(ConsoleWindow, SilentBoardsAreDroppedAfter120Seconds) {
    Open();
    const int port = StartServer();
    int error = 0;
    auto silent = platform::ConnectTcp4("127.0.0.1", static_cast<std::uint16_t>(port), error);
    ASSERT_TRUE(silent.Valid());
    auto* clients = Control<QComboBox>(1019);
    ASSERT_TRUE(WaitUntil([&] { return clients->count() == 1; }));
    EXPECT_EQ(clients->currentText(), QStringLiteral("127.0.0.1-0")) << "no id before registering";
    for (int tick = 0; tick < 119; ++tick)
        m_dialog->OnTimer(CVarnelDlg::kHeartbeatTimer);
    EXPECT_EQ(clients->count(), 1);
    m_dialog->OnTimer(CVarnelDlg::kHeartbeatTimer);
    EXPECT_EQ(clients->count(), 0);
    EXPECT_EQ(Lines().last(), QStringLiteral("心跳超时，强制设备离线"));
    char c;
    EXPECT_EQ(::recv(silent.Get(), &c, 1, 0), 0) << "the connection is closed";
    Pump(100);
    EXPECT_FALSE(Lines().contains(QStringLiteral("设备离线"))) << "no lost-board line follows";
}

TEST_F(ConsoleWindow, HeartbeatsAreAnsweredWhileTheWindowIsBusyAndCountBeforeATimeout) {
    Open();
    const int port = StartServer();
    int error = 0;
    auto board = platform::ConnectTcp4("127.0.0.1", static_cast<std::uint16_t>(port), error);
    ASSERT_TRUE(board.Valid());
    auto* clients = Control<QComboBox>(1019);
    ASSERT_TRUE(WaitUntil([&] { return clients->count() == 1; }));
    for (int tick = 0; tick < 119; ++tick)
        m_dialog->OnTimer(CVarnelDlg::kHeartbeatTimer);

    // The window runs no events from here to the next tick: the reply must come all the same.
    const std::uint8_t heartbeat[] = {0x4C, 0x4F, 0x43, 0x4B, 0x09, 0x00, 0x80, 0x00, 0x82};
    ASSERT_EQ(::send(board.Get(), heartbeat, sizeof heartbeat, 0), static_cast<ssize_t>(sizeof heartbeat));
    const lockproto::Bytes expected = lockproto::BuildServerReply({'L', 'O', 'C', 'K'}, 0x80);
    lockproto::Bytes reply(expected.size());
    ASSERT_TRUE(ReceiveWithin(board.Get(), reply, 5000));
    EXPECT_EQ(reply, expected);

    // The heartbeat waited in the window's queue; the tick that would time the board out takes it first.
    m_dialog->OnTimer(CVarnelDlg::kHeartbeatTimer);
    EXPECT_EQ(clients->count(), 1) << "a board heard just before its countdown ended stays";
    EXPECT_EQ(m_dialog->Devices().Countdown(0), ketterly::DeviceTable::kCountdownSeconds - 1);
    EXPECT_EQ(Lines().mid(1), (QStringList{QStringLiteral("-0接收: 4C 4F 43 4B 09 00 80 00 82 "),
                                           QStringLiteral("服务器自动回复心跳")}));
    EXPECT_EQ(Control<QLabel>(1008)->text(), QStringLiteral("接收区：已接收9字节"));
}

TEST_F(ConsoleWindow, FramesOfABusySpellKeepTheMomentsTheyCameNotTheOneTheyAreShown) {
    Open();
    const int port = StartServer();
    int error = 0;
    std::vector<platform::UniqueFd> boards;
    auto* clients = Control<QComboBox>(1019);
    for (int i = 0; i < 3; ++i) {
        boards.push_back(platform::ConnectTcp4("127.0.0.1", static_cast<std::uint16_t>(port), error));
        ASSERT_TRUE(boards.back().Valid());
    }
    ASSERT_TRUE(WaitUntil([&] { return clients->count() == 3; }));
    const QString before = m_dialog->ReceiveText();

    // The window runs no events while the boards send, 40 ms apart: one batch shows all three.
    const std::uint8_t frame[] = {0x01, 0x02, 0x03};
    for (auto& board : boards) {
        ASSERT_EQ(::send(board.Get(), frame, sizeof frame, 0), static_cast<ssize_t>(sizeof frame));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->ReceiveText().count(QStringLiteral("接收: 01 02 03")) == 3; }));
    QList<int> stampsMs;
    for (const QString& line : m_dialog->ReceiveText().mid(before.size()).split(QStringLiteral("\r\n"))) {
        if (!line.contains(QStringLiteral("接收: 01 02 03")))
            continue;
        const QTime stamp = QTime::fromString(line.left(12), QStringLiteral("HH:mm:ss.zzz"));
        ASSERT_TRUE(stamp.isValid()) << line.toStdString();
        stampsMs << stamp.msecsSinceStartOfDay();
    }
    ASSERT_EQ(stampsMs.size(), 3);
    // At least the 40 ms the boards waited between their frames (modulo midnight).
    for (int i = 1; i < 3; ++i)
        EXPECT_GE((stampsMs[i] - stampsMs[i - 1] + 86'400'000) % 86'400'000, 39) << i;
}

TEST_F(ConsoleWindow, AServerThatReadsNothingGetsTheClientsSendsQueuedAndLaterExactlyThose) {
    int error = 0;
    platform::UniqueFd listener = platform::ListenTcp4(0, 4, error);
    platform::testing::UseSmallWindow(listener.Get());
    uikit::HandOver owner;
    TcpClientLink link(&owner);
    ASSERT_TRUE(link.Connect("127.0.0.1", static_cast<std::uint16_t>(platform::LocalPort(listener.Get())), 5000, {},
                             error)) << error;
    ASSERT_TRUE(link.Start([](const std::uint8_t*, std::size_t) {}));
    platform::UniqueFd server(::accept(listener.Get(), nullptr, nullptr));
    ASSERT_TRUE(server.Valid());

    // A send that had to wait for the server would hang here: they are taken, or refused when full.
    std::string accepted;
    int refused = 0;
    for (int i = 0; i < 24; ++i) {
        const std::string chunk(512 << 10, static_cast<char>('a' + i));
        if (link.Send(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()))
            accepted += chunk;
        else
            ++refused;
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(link.WaitingBytes(), 0u);
    const std::string got = platform::testing::ReadAtLeast(server.Get(), accepted.size());
    EXPECT_TRUE(got == accepted) << got.size() << " of " << accepted.size();
    link.Disconnect();
}

TEST_F(ConsoleWindow, StoppingTheServerForgetsItsBoards) {
    Open();
    const int port = StartServer();
    int error = 0;
    auto client = platform::ConnectTcp4("127.0.0.1", static_cast<std::uint16_t>(port), error);
    ASSERT_TRUE(WaitUntil([&] { return Control<QComboBox>(1019)->count() == 1; }));
    Button(1002)->click();
    EXPECT_EQ(Control<QComboBox>(1019)->count(), 0);
    EXPECT_EQ(m_dialog->Devices().Countdown(0), 0);
    for (int tick = 0; tick < 130; ++tick)
        m_dialog->OnTimer(CVarnelDlg::kHeartbeatTimer);
    EXPECT_FALSE(Lines().contains(QStringLiteral("心跳超时，强制设备离线")));
}

TEST_F(ConsoleWindow, ClientConnectsSendsWithChecksumAndReceives) {
    Open();
    int error = 0;
    auto listener = platform::ListenTcp4(0, 5, error);
    ASSERT_TRUE(listener.Valid());
    Control<QLineEdit>(1021)->setText(QStringLiteral("127.0.0.1"));
    Control<QSpinBox>(1022)->setValue(platform::LocalPort(listener.Get()));
    Button(1020)->click();
    ASSERT_TRUE(m_dialog->ClientConnected()) << m_messages.Texts().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(Button(1020)->text(), QStringLiteral("断开服务器"));
    EXPECT_FALSE(Control<QLineEdit>(1021)->isEnabled());
    EXPECT_FALSE(Button(1002)->isEnabled());
    platform::UniqueFd peer(::accept(listener.Get(), nullptr, nullptr));
    ASSERT_TRUE(peer.Valid());

    Control<QCheckBox>(1024)->setChecked(true);
    Type(QStringLiteral("0a 0b 0c 0d 09 00 82 01 00"));
    Button(1005)->click();
    std::uint8_t got[9] = {};
    ASSERT_EQ(::recv(peer.Get(), got, 9, MSG_WAITALL), 9);
    EXPECT_EQ(got[8], 0x8A);
    EXPECT_EQ(Lines().last(), QStringLiteral("-发送: 0A 0B 0C 0D 09 00 82 01 8A "));

    ASSERT_TRUE(platform::SendAll(peer.Get(), "\x01\xAB", 2, error));
    ASSERT_TRUE(WaitUntil([&] { return Lines().contains(QStringLiteral("-接收: 01 AB ")); }));
    EXPECT_EQ(Control<QLabel>(1008)->text(), QStringLiteral("接收区：已接收2字节"));

    peer.Reset();  // the server goes away: the window stays connected, nothing spins
    Pump(100);
    EXPECT_TRUE(m_dialog->ClientConnected());
    Button(1020)->click();
    EXPECT_EQ(Button(1020)->text(), QStringLiteral("连接服务器"));
    EXPECT_TRUE(Button(1002)->isEnabled());

    Button(1003)->click();
    EXPECT_TRUE(m_dialog->ReceiveText().isEmpty());
    EXPECT_EQ(Control<QLabel>(1008)->text(), QStringLiteral("接收区：已接收0字节"));
    Button(1004)->click();
    EXPECT_TRUE(Control<QPlainTextEdit>(1007)->toPlainText().isEmpty());
    EXPECT_EQ(Control<QLabel>(1009)->text(), QStringLiteral("发送区：已发送0字节"));
}

TEST_F(ConsoleWindow, AFailedConnectionIsToldWithItsTitle) {
    Open();
    // Nobody listens on a port just given back; host names are not taken, only dotted addresses.
    for (const char* address : {"127.0.0.1", "localhost"}) {
        m_messages.Clear();
        int error = 0;
        int port;
        {
            auto closed = platform::ListenTcp4(0, 5, error);
            port = platform::LocalPort(closed.Get());
        }
        Control<QLineEdit>(1021)->setText(QString::fromLatin1(address));
        Control<QSpinBox>(1022)->setValue(port);
        Button(1020)->click();
        ASSERT_EQ(m_messages.Messages().size(), 1u) << address;
        EXPECT_EQ(m_messages.Messages()[0].text, QStringLiteral("连接服务器失败！"));
        EXPECT_EQ(m_messages.Messages()[0].title, QStringLiteral("提示"));
        EXPECT_EQ(Button(1020)->text(), QStringLiteral("连接服务器"));
        EXPECT_FALSE(m_dialog->ClientConnected());
    }
}

TEST_F(ConsoleWindow, TheOutputWarningIsShownOnce) {
    Open();
    Button(1017)->click();
    Button(1017)->click();
    Pump(20);
    EXPECT_EQ(m_messages.Texts(), (QStringList{QStringLiteral("该功能将对锁接口持续通电，此时对应锁接口不能接普通快递柜锁！"),
                                               QStringLiteral("请先打开串口或TCP端口！"),
                                               QStringLiteral("请先打开串口或TCP端口！")}));
    EXPECT_TRUE(Control<QPlainTextEdit>(1007)->toPlainText().startsWith(QStringLiteral("4C 4F 43 4B 09 00 88 01 ")));
}

TEST_F(ConsoleWindow, AddressAndChannelAreTakenAsTyped) {
    Open();
    // The boxes offer 00-15 and 01-24: a typed "1" is board 1 and lock 1, not an entry it begins.
    const auto typeInto = [&](int id, char digit) {
        auto* box = Control<QComboBox>(id);
        m_dialog->show();
        m_dialog->activateWindow();
        box->lineEdit()->clear();
        box->lineEdit()->setFocus();
        Pump(20);
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_0 + (digit - '0'), Qt::NoModifier, QString(QLatin1Char(digit)));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(box->lineEdit(), &typed);
        QCoreApplication::sendEvent(box->lineEdit(), &enter);
        return box;
    };
    EXPECT_EQ(typeInto(1011, '1')->count(), 16) << "a typed number is not added to the list";
    EXPECT_EQ(typeInto(1012, '2')->count(), 24);
    Button(1013)->click();
    EXPECT_TRUE(Control<QPlainTextEdit>(1007)->toPlainText().startsWith(QStringLiteral("4C 4F 43 4B 09 01 82 02 ")))
        << Control<QPlainTextEdit>(1007)->toPlainText().toStdString();
}

namespace {

// A serial line the test plays the board side of: the console opens the pty's slave by its name.
class SerialLine {
public:
    SerialLine() {
        int slave = -1;
        char name[128] = {};
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) == 0) {
            m_name = QString::fromLocal8Bit(name);
            ::close(slave);  // a port held open is not offered in the list
        }
    }
    ~SerialLine() {
        if (m_master >= 0)
            ::close(m_master);
    }
    const QString& Name() const { return m_name; }
    void Write(const lockproto::Bytes& bytes) {
        ASSERT_EQ(::write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    lockproto::Bytes Read(std::size_t count) {
        lockproto::Bytes got;
        WaitUntil([&] {
            std::uint8_t buffer[256];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0)
                got.insert(got.end(), buffer, buffer + n);
            return got.size() >= count;
        });
        return got;
    }

private:
    int m_master = -1;
    QString m_name;
};

bool SelectPort(QComboBox* ports, const QString& name) {
    const int index = ports->findText(name);
    ports->setCurrentIndex(index);
    return index >= 0;
}

}  // namespace

TEST_F(ConsoleWindow, SerialBurstsBecomeOneLineOnceTheLineIsQuiet) {
    SerialLine line;
    ASSERT_FALSE(line.Name().isEmpty());
    qputenv("SERIAL_EXTRA_PORTS", line.Name().toLocal8Bit());
    Open();
    qunsetenv("SERIAL_EXTRA_PORTS");
    ASSERT_TRUE(SelectPort(Control<QComboBox>(1001), line.Name()));
    Control<QComboBox>(1023)->setCurrentIndex(5);
    Button(1000)->click();
    ASSERT_TRUE(m_dialog->SerialOpen()) << m_messages.Texts().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(Button(1000)->text(), QStringLiteral("关闭串口"));
    EXPECT_FALSE(Control<QComboBox>(1001)->isEnabled());
    EXPECT_FALSE(Button(1002)->isEnabled());
    EXPECT_FALSE(Button(1020)->isEnabled());

    const lockproto::Bytes frame{0x4C, 0x4F, 0x43, 0x4B, 0x0C, 0x00, 0x83, 0x01, 0x00, 0x00, 0x00, 0x00};
    line.Write({frame.begin(), frame.begin() + 4});
    Pump(10);
    line.Write({frame.begin() + 4, frame.begin() + 8});
    Pump(10);
    line.Write({frame.begin() + 8, frame.end()});
    const QString whole = QStringLiteral("-接收: ") + QString::fromStdString(ketterly::HexText(frame.data(), frame.size()));
    ASSERT_TRUE(WaitUntil([&] { return Lines().contains(whole); })) << m_dialog->ReceiveText().toStdString();
    EXPECT_EQ(Lines().size(), 1) << "pieces well under 50 ms apart make one line";

    line.Write({0x01, 0x02});
    Pump(200);
    line.Write({0x03});
    ASSERT_TRUE(WaitUntil([&] { return Lines().size() == 3; }));
    EXPECT_EQ(Lines()[1], QStringLiteral("-接收: 01 02 "));
    EXPECT_EQ(Lines()[2], QStringLiteral("-接收: 03 "));
    EXPECT_EQ(Control<QLabel>(1008)->text(), QStringLiteral("接收区：已接收15字节"));

    // A long burst without a pause is shown in whole lines of at most 255 bytes, none lost.
    lockproto::Bytes burst(600);
    for (std::size_t i = 0; i < burst.size(); ++i)
        burst[i] = static_cast<std::uint8_t>(i);
    line.Write(burst);
    ASSERT_TRUE(WaitUntil([&] { return Lines().size() == 6; })) << Lines().size();
    EXPECT_EQ(Lines()[3].count(QLatin1Char(' ')), 1 + 255);
    EXPECT_EQ(Lines()[5].count(QLatin1Char(' ')), 1 + 90);
    EXPECT_TRUE(Lines()[5].endsWith(QStringLiteral("57 ")));

    Type(QStringLiteral("12 34"));
    Button(1005)->click();
    EXPECT_EQ(line.Read(2), (lockproto::Bytes{0x12, 0x34}));
    EXPECT_EQ(Lines().last(), QStringLiteral("-发送: 12 34 "));

    Button(1000)->click();
    EXPECT_EQ(Button(1000)->text(), QStringLiteral("打开串口"));
    EXPECT_TRUE(Button(1002)->isEnabled());
}

TEST_F(ConsoleWindow, APortTakenAfterTheListWasBuiltIsRefused) {
    SerialLine line;
    qputenv("SERIAL_EXTRA_PORTS", line.Name().toLocal8Bit());
    Open();
    qunsetenv("SERIAL_EXTRA_PORTS");
    ASSERT_TRUE(SelectPort(Control<QComboBox>(1001), line.Name()));
    CVarnelDlg other;  // another console takes the port first
    auto* otherPorts = other.findChild<QComboBox*>(QStringLiteral("id1001"));
    qputenv("SERIAL_EXTRA_PORTS", line.Name().toLocal8Bit());
    other.RebuildPortList();
    qunsetenv("SERIAL_EXTRA_PORTS");
    ASSERT_TRUE(SelectPort(otherPorts, line.Name()));
    other.OnSerialOpenClose();
    ASSERT_TRUE(other.SerialOpen());

    m_messages.Clear();
    Button(1000)->click();
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("没有发现此串口或被占用！")});
    EXPECT_TRUE(Control<QComboBox>(1001)->isEnabled());
    EXPECT_EQ(Button(1000)->text(), QStringLiteral("打开串口"));
}

TEST_F(ConsoleWindow, LockCommandsReachASerialBoard) {
    QTemporaryDir links;
    const QString consoleSide = links.filePath(QStringLiteral("console"));
    const QString boardSide = links.filePath(QStringLiteral("board"));
    ChildProcess bridge(QStringLiteral("socat"),
                        {QStringLiteral("pty,raw,echo=0,link=") + consoleSide, QStringLiteral("pty,raw,echo=0,link=") + boardSide});
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(consoleSide) && QFile::exists(boardSide); }))
        << bridge.Err().toStdString();
    ChildProcess board(QStringLiteral(LOCKSIM_PATH), {QStringLiteral("serial"), QStringLiteral("--port"), boardSide,
                                                      QStringLiteral("--address"), QStringLiteral("2")});
    ASSERT_TRUE(board.WaitForOutput(boardSide)) << board.Err().toStdString();

    qputenv("SERIAL_EXTRA_PORTS", consoleSide.toLocal8Bit());
    Open();
    qunsetenv("SERIAL_EXTRA_PORTS");
    ASSERT_TRUE(SelectPort(Control<QComboBox>(1001), consoleSide));
    Button(1000)->click();
    ASSERT_TRUE(m_dialog->SerialOpen());

    Control<QComboBox>(1011)->setCurrentIndex(2);
    Control<QComboBox>(1012)->setCurrentText(QStringLiteral("7"));  // a typed number
    Button(1013)->click();
    ASSERT_TRUE(WaitUntil([&] {
        return Lines().filter(QStringLiteral("-接收: 4C 4F 43 4B 0A 02 82 07 00 ")).size() == 1;
    })) << m_dialog->ReceiveText().toStdString();
    const std::uint8_t channel = 7;
    const lockproto::Bytes open = lockproto::BuildLockFrame({'L', 'O', 'C', 'K'}, 2, 0x82, &channel, 1);
    EXPECT_TRUE(Lines().contains(QStringLiteral("-发送: ") + QString::fromStdString(ketterly::HexText(open.data(), open.size()))));
    Button(1016)->click();
    ASSERT_TRUE(WaitUntil([&] { return Lines().filter(QStringLiteral("-接收: 4C 4F 43 4B 20 02 84 ")).size() == 1; }))
        << m_dialog->ReceiveText().toStdString();
}

TEST_F(ConsoleWindow, ABoardWhoseLinkIsPulledAndPluggedBackIsReopenedAndTheLogSaysSo) {
    const QString link = m_dir.filePath(QStringLiteral("ttyKetterlyBoard"));
    PtyBridge bridge(link, m_dir.filePath(QStringLiteral("board")));
    ASSERT_TRUE(bridge.Start());
    qputenv("SERIAL_EXTRA_PORTS", link.toLocal8Bit());
    Open();
    qunsetenv("SERIAL_EXTRA_PORTS");
    auto* ports = Control<QComboBox>(1001);
    ASSERT_TRUE(SelectPort(ports, link));
    EXPECT_TRUE(ports->itemData(ports->currentIndex(), Qt::ToolTipRole).toString().startsWith(link + QStringLiteral(" — /dev/pts/")));
    Button(1000)->click();
    ASSERT_TRUE(m_dialog->SerialOpen());
    ASSERT_TRUE(bridge.ToPort("AB"));
    ASSERT_TRUE(WaitUntil([&] { return Lines().contains(QStringLiteral("-接收: 41 42 ")); }));

    bridge.Stop();
    const QString lost = QStringLiteral("串口已断开，等待重新连接：") + link;
    ASSERT_TRUE(WaitUntil([&] { return Lines().contains(lost); })) << m_dialog->ReceiveText().toStdString();
    EXPECT_TRUE(m_dialog->SerialOpen());
    EXPECT_EQ(Button(1000)->text(), QStringLiteral("关闭串口"));
    Type(QStringLiteral("31 32"));
    Button(1005)->click();  // sent while the board is away: it goes once it is back

    ASSERT_TRUE(bridge.Start());
    const QString back = QStringLiteral("串口已重新连接：") + link;
    ASSERT_TRUE(WaitUntil([&] { return Lines().contains(back); })) << m_dialog->ReceiveText().toStdString();
    EXPECT_EQ(bridge.FromPort(3, 500), "12");
    ASSERT_TRUE(bridge.ToPort("CD"));
    ASSERT_TRUE(WaitUntil([&] { return Lines().contains(QStringLiteral("-接收: 43 44 ")); }));
    EXPECT_EQ(Lines().count(lost), 1);
    EXPECT_EQ(Lines().count(back), 1);
    ASSERT_TRUE(WaitUntil([&] { return Control<QLabel>(1008)->text() == QStringLiteral("接收区：已接收4字节"); }))
        << Control<QLabel>(1008)->text().toStdString();
    EXPECT_EQ(Control<QLabel>(1009)->text(), QStringLiteral("发送区：已发送2字节"));
    EXPECT_TRUE(m_messages.Texts().isEmpty()) << m_messages.Texts().join(QLatin1Char('|')).toStdString();
}

// The console at a small and a larger screen: each control's text fits it.
TEST_F(ConsoleWindow, FitsItsTextsAtBothScreenSizes) {
    CVarnelDlg& dialog = Open();
    for (const QSize screen : {uikit::testing::kSmallScreen, uikit::testing::kLargeScreen})
        uikit::testing::ExpectTextsFit(dialog, screen, QStringLiteral("ketterly"));
}
