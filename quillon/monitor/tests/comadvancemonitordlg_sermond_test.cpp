// The page against a real sermond, as root: a socat pty pair stands for a serial port (one end is
// the "device" the page watches, the other the board behind it), another program's part is played
// by this test opening the watched node, and the rows must show its traffic in order.
#include "comadvancemonitordlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "childprocess.h"
#include "eventloop.h"
#include "listctrlex.h"
#include "messagebox.h"
#include "sermondriver.h"
#include "sermonservice.h"

namespace {

using uikit::testing::WaitUntil;

// Opens a node as a program on the other side of the watch would: 9600 8N1, raw.
int OpenRaw(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    tio.c_cflag = (tio.c_cflag & ~(CSIZE | PARENB | CSTOPB)) | CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// Reads what arrives at fd until count bytes came or the event loop waited too long.
std::string ReadSome(int fd, std::size_t count) {
    std::string got;
    WaitUntil([&] {
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, static_cast<std::size_t>(n));
        return got.size() >= count;
    });
    return got;
}

std::string Data(CListCtrlEx* list, int row) {
    return list->Text(row, 1).toStdString() + ":" + list->Text(row, 3).toStdString();
}

// A socat pty pair (the watched "device" and the board behind it), sermond on a socket of the
// test's folder with that device as its extra port, and the page talking to it.
class MonitorPageWithSermond : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "sermond bind-mounts over the watched node, which needs root";
        if (!QFile::exists(QStringLiteral(SERMOND_PATH)))
            GTEST_SKIP() << "sermond is not built in this tree";
        if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
            GTEST_SKIP() << "socat is not installed";
        ASSERT_TRUE(dir.isValid());
        device = dir.filePath(QStringLiteral("ttyMON"));
        board = dir.filePath(QStringLiteral("board"));
        socket = dir.filePath(QStringLiteral("SerMon.sock"));
        bridge = std::make_unique<ChildProcess>(
            QStringLiteral("socat"),
            QStringList{QStringLiteral("pty,raw,echo=0,link=") + device, QStringLiteral("pty,raw,echo=0,link=") + board});
        ASSERT_TRUE(WaitUntil([&] { return QFile::exists(device) && QFile::exists(board); })) << bridge->Err().toStdString();
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("state")));
        arguments = {QStringLiteral("--socket"), socket, QStringLiteral("--state-dir"), dir.filePath(QStringLiteral("state")),
                     QStringLiteral("--extra-port"), device};
        StartService();
        platform::SerialPortSources ports;
        ports.sysfsRoot = dir.filePath(QStringLiteral("no-sysfs")).toStdString();  // only the pty is offered
        ports.extraPorts = device.toStdString();
        page = std::make_unique<CComAdvanceMonitorDlg>(nullptr, monitor::MakeSermonDriver(socket.toStdString()), ports);
    }
    void TearDown() override {
        page.reset();
        if (service) {
            service->Terminate();
            EXPECT_TRUE(service->WaitForExit(10000));
        }
    }
    void StartService() {
        service = std::make_unique<ChildProcess>(QStringLiteral(SERMOND_PATH), arguments);
        ASSERT_TRUE(WaitUntil([&] { return platform::SermonServiceAnswers(socket.toStdString()); }))
            << service->Err().toStdString();
    }

    uikit::MessageRecorder messages;
    QTemporaryDir dir;
    QString device, board, socket;
    QStringList arguments;
    std::unique_ptr<ChildProcess> bridge, service;
    std::unique_ptr<CComAdvanceMonitorDlg> page;
};

}  // namespace

TEST_F(MonitorPageWithSermond, ShowsAnotherProgramsTrafficInOrder) {
    auto* portList = page->findChild<QComboBox*>(QStringLiteral("id1002"));
    ASSERT_EQ(portList->currentText(), device);
    page->findChild<QPushButton*>(QStringLiteral("id1021"))->click();
    EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("安装驱动成功！")}) << "the running service is found";
    messages.Clear();
    page->findChild<QPushButton*>(QStringLiteral("id1007"))->click();
    ASSERT_TRUE(page->Watching()) << messages.Texts().join(QLatin1Char('\n')).toStdString()
                                  << service->Err().toStdString();

    const int boardFd = OpenRaw(board);
    ASSERT_GE(boardFd, 0);
    const int programFd = OpenRaw(device);  // the watched node: the program talks to sermond's pty
    ASSERT_GE(programFd, 0);
    ASSERT_EQ(::write(programFd, "AT\r", 3), 3);
    EXPECT_EQ(ReadSome(boardFd, 3), "AT\r") << "forwarded to the device";
    ASSERT_EQ(::write(boardFd, "OK\r\n", 4), 4);
    EXPECT_EQ(ReadSome(programFd, 4), "OK\r\n") << "forwarded to the program";
    CListCtrlEx* list = page->List();
    ASSERT_TRUE(WaitUntil([&] { return list->RowCount() >= 3; }));
    page->findChild<QPushButton*>(QStringLiteral("id1012"))->click();
    EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("检测到被监视的串口没有关闭！")}) << "the program has it open";
    ::close(programFd);
    ASSERT_TRUE(WaitUntil([&] { return list->RowCount() >= 4 && !page->PortOpen(); }));

    std::vector<std::string> rows;
    for (int row = 0; row < list->RowCount(); ++row)
        rows.push_back(Data(list, row));
    EXPECT_EQ(rows, (std::vector<std::string>{"O: - ", "S:CHR: AT\r", "R:CHR: OK\r\n", "C: - "}));

    messages.Clear();
    page->findChild<QPushButton*>(QStringLiteral("id1012"))->click();
    EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(page->Watching());
    ::close(boardFd);
}

// The service is killed while it watches a port the other program has open: the page reports
// its task's error and is idle again, and once the service runs again it watches as before.
TEST_F(MonitorPageWithSermond, AKilledServiceLeavesThePageReadyToStartAgain) {
    auto* start = page->findChild<QPushButton*>(QStringLiteral("id1007"));
    auto* stop = page->findChild<QPushButton*>(QStringLiteral("id1012"));
    start->click();
    ASSERT_TRUE(page->Watching()) << messages.Texts().join(QLatin1Char('\n')).toStdString();
    const int programFd = OpenRaw(device);
    ASSERT_GE(programFd, 0);
    ASSERT_TRUE(WaitUntil([&] { return page->PortOpen(); }));

    service->Kill();
    ASSERT_TRUE(service->WaitForExit(10000));
    ASSERT_TRUE(WaitUntil([&] { return !messages.Texts().isEmpty(); }));
    EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("串口监视线程出现错误！")});
    EXPECT_FALSE(page->Watching());
    EXPECT_FALSE(page->PortOpen());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    ::close(programFd);

    // Started again (it undoes what the killed one left mounted), and watching works.
    StartService();
    messages.Clear();
    start->click();
    ASSERT_TRUE(page->Watching()) << messages.Texts().join(QLatin1Char('\n')).toStdString()
                                  << service->Err().toStdString();
    stop->click();
    EXPECT_TRUE(messages.Texts().isEmpty()) << messages.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(page->Watching());
}
