/*
 * Drives the real window through its buttons, edits and lists, and checks what reaches a board and
 * what comes back. The board is played by a pty served inside the test, by a fake HID device with
 * a responder, or by a simulator running as a child process. The fixture owns the window, the
 * message recorder and the pty board. The pty board answers only while ServeUntil runs; the other
 * boards need no more than the window's event loop.
 */
#include "bolvanedlg.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <QComboBox>
#include <QFile>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include "automationids.h"
#include "boardside.h"
#include "childprocess.h"
#include "controls.h"
#include "eventloop.h"
#include "fitcheck.h"
#include "fakehiddevice.h"
#include "fakehidsysfs.h"
#include "messagebox.h"
#include "ptybridge.h"
#include "setframes.h"

using uikit::testing::Pump;
using uikit::testing::WaitUntil;
using lockproto::Bytes;

namespace {

// Frames from a byte stream, by their length byte; the board side answers each one.
class FrameSplitter {
public:
    // Appends a chunk and cuts off each frame that is now complete; the second byte is the length
    // of the whole frame. If A5 04 arrives first, nothing comes back; once C0 61 follows, the four
    // bytes are returned as one frame.
    std::vector<Bytes> Add(const std::uint8_t* bytes, std::size_t count) {
        m_bytes.insert(m_bytes.end(), bytes, bytes + count);
        std::vector<Bytes> frames;
        while (!m_bytes.empty()) {
            // Bytes that do not begin a frame are taken as text up to the end of the buffer, so a
            // frame behind text in the same chunk counts as text too. This is how bare debug
            // commands and report padding leave the buffer.
            if (m_bytes[0] != lockproto::kConfigFrameStart) {
                m_other.insert(m_other.end(), m_bytes.begin(), m_bytes.end());
                m_bytes.clear();
                break;
            }
            // The length byte itself may not have arrived yet, so its presence is tested before it
            // is read.
            if (m_bytes.size() < 2 || m_bytes.size() < m_bytes[1])
                break;
            frames.emplace_back(m_bytes.begin(), m_bytes.begin() + m_bytes[1]);
            m_bytes.erase(m_bytes.begin(), m_bytes.begin() + m_bytes[1]);
        }
        return frames;
    }
    // Clears what it hands over, so each call gives only the text that came since the previous
    // one.
    std::string TakeOther() {
        std::string text(m_other.begin(), m_other.end());
        m_other.clear();
        return text;
    }

private:
    // Between calls this is either empty or begins with the start byte of an unfinished frame.
    Bytes m_bytes;
    Bytes m_other;
};

// A configuration board on the far side of a pty: answers every frame as the board does.
class SerialBoard {
public:
    // Only the master end stays open; the window opens the other end itself through the path. The
    // master is non-blocking, because ServeUntil reads it from within the window's event loop and
    // a waiting read would freeze the window.
    SerialBoard() {
        int slave = -1;
        char name[128] = {};
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) == 0) {
            m_path = name;
            ::close(slave);
            ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~SerialBoard() { ::close(m_master); }
    const std::string& Path() const { return m_path; }
    bolvane::BoardParameters params;
    // Every frame in order of arrival, answered or not, so a test can check the sequence by index.
    std::vector<Bytes> received;

    // Runs the window's event loop and answers frames until the condition holds.
    bool ServeUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
        // Each round takes at most 512 bytes and answers the frames in them before it tests the
        // condition, so the condition sees the board's state after its answers. A read with
        // nothing to give returns no positive count and is passed over.
        return WaitUntil([&] {
            std::uint8_t buffer[512];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                for (auto& frame : m_splitter.Add(buffer, static_cast<std::size_t>(n))) {
                    received.push_back(frame);
                    if (auto answer = bolvane::AnswerConfigFrame(frame.data(), frame.size(), params))
                        Write(*answer);
                }
            }
            return done();
        }, timeoutMs);
    }
    // A short write counts as a failure too. The assertion leaves only this function, so the
    // calling test carries on after it.
    void Write(const Bytes& bytes) { ASSERT_EQ(::write(m_master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    std::string TakeText() { return m_splitter.TakeOther(); }

private:
    int m_master = -1;
    std::string m_path;
    FrameSplitter m_splitter;
};

// Drops the start, length and command bytes in front and the checksum at the end, which leaves the
// data as a board would store it. A frame of 4 bytes, such as the board query, would leave none.
Bytes GprsSetData(const bolvane::GprsValues& values) {
    const Bytes frame = bolvane::BuildGprsSetFrame(values).frame;
    return Bytes(frame.begin() + 3, frame.end() - 1);
}

// Holds one window and what surrounds it. Members are destroyed in reverse order, so the window
// goes first, while its board, its directories and the message recorder still exist.
class ConfigWindow : public ::testing::Test {
protected:
    void Open() {
        // The variable brings the pty into the port list and has to be set while the list is
        // built. It is cleared at the end so that it does not reach windows created later in the
        // process.
        qputenv("SERIAL_EXTRA_PORTS", QByteArray::fromStdString(m_board.Path()));
        m_dialog = std::make_unique<CVarnelDlg>();
        // Points the HID search at the test's own directories; the refresh after it rebuilds the
        // list from them.
        m_dialog->SetHidSources({m_sysfs.path().toStdString(), m_dev.path().toStdString()});
        m_dialog->RefreshPortList();
        qunsetenv("SERIAL_EXTRA_PORTS");
    }
    template <typename T>
    T* Control(const QString& name, QWidget* in = nullptr) {
        // Ids repeat: id1016 names the tab widget and also controls on several pages. The type and
        // the page passed in decide which one is found.
        return uikit::testing::Control<T>(*(in ? in : m_dialog.get()), name);
    }
    QPushButton* Button(int id) { return Control<QPushButton>(QStringLiteral("id%1").arg(id)); }
    QWidget* Page(int tab) { return Control<QTabWidget>(QStringLiteral("id1016"))->widget(tab); }
    QLineEdit* Edit(int tab, int id) { return Control<QLineEdit>(QStringLiteral("id%1").arg(id), Page(tab)); }
    QComboBox* List(int tab, int id) { return Control<QComboBox>(QStringLiteral("id%1").arg(id), Page(tab)); }
    void OpenSerial() {
        auto* ports = Control<QComboBox>(QStringLiteral("id1001"));
        // findText gives -1 for a port that is not listed; the check after it stops before the
        // button would open something else.
        ports->setCurrentIndex(ports->findText(QString::fromStdString(m_board.Path())));
        ASSERT_GE(ports->currentIndex(), 0);
        Button(1000)->click();
        // On failure the recorded message texts are printed, as they tell why the link did not
        // open.
        ASSERT_TRUE(m_dialog->LinkOpen()) << m_messages.Texts().join(QLatin1Char(',')).toStdString();
    }

    uikit::MessageRecorder m_messages;
    QTemporaryDir m_sysfs;
    QTemporaryDir m_dev;
    SerialBoard m_board;
    std::unique_ptr<CVarnelDlg> m_dialog;
};

// Address, port, device id, frame header and feedback index. The texts are not empty, so a tab
// still waiting for its read reply cannot compare equal to it.
const bolvane::GprsValues kStored{"lock.example.com", 7200, "ABCD1234", "LOCK", 1};

// The configuration board's HID interface: 64-byte reports in and out, no report ids.
platform::FakeHidrawEntry UsbBoard() {
    platform::FakeHidrawEntry entry;
    entry.vendorId = CVarnelDlg::kBoardVendor;
    entry.productId = CVarnelDlg::kBoardProduct;
    entry.product = "Lock Config Board";
    entry.reportDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                              0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};
    return entry;
}

// One input report as the board sends it: the frame bytes, zeros to 64.
platform::FakeHidDevice::Report Report(Bytes bytes) {
    // Works on its own copy of the bytes; input longer than 64 would be cut to 64.
    bytes.resize(64, 0);
    return bytes;
}

}  // namespace

// Shows the order of the checks behind the save button: the port must parse, then the address must
// be filled in, and only then does a closed link matter.
TEST_F(ConfigWindow, OpensWithItsTabsAndChecksBeforeSending) {
    Open();
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Bolvane V3.6"));
    auto* tabs = Control<QTabWidget>(QStringLiteral("id1016"));
    const QStringList captions{QStringLiteral("4G/NB"), QStringLiteral("WIFI"), QStringLiteral("网口"),
                               QStringLiteral("蓝牙"),  QStringLiteral("RS485"), QStringLiteral("调试"),
                               QStringLiteral("联系我们")};
    ASSERT_EQ(tabs->count(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(tabs->tabText(i), captions[i]);
    EXPECT_EQ(Control<QComboBox>(QStringLiteral("id1002"))->currentText(), QStringLiteral("9600"));
    EXPECT_EQ(List(4, 1020)->count(), 6);

    // The address is still empty here, and the message about it shows that the port edit already
    // held a readable number.
    Button(1005)->click();
    // The address is still empty, yet the port's prompt appears, because the tab parses the port
    // before anything else is judged.
    Edit(0, 1012)->setText(QStringLiteral("80a"));
    Button(1005)->click();
    Edit(0, 1012)->setText(QStringLiteral("8080"));
    Edit(0, 1011)->setText(QStringLiteral("a.b"));
    Edit(0, 1013)->setText(QStringLiteral("12345678"));
    Edit(0, 1014)->setText(QStringLiteral("ABCD"));
    List(0, 1015)->setCurrentIndex(1);
    // Every field is acceptable now, so the closed link is the only thing left to report.
    Button(1005)->click();
    EXPECT_EQ(m_messages.Texts(), (QStringList{QStringLiteral("请正确填写服务器地址！"), QStringLiteral("请输入一个正整数。"),
                                               QStringLiteral("请先打开端口！")}));
    m_messages.Clear();
    // The debug command has its own check for an open link and reads no tab values.
    m_dialog->OnDebugOn();
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("请先打开端口！")});
}

TEST_F(ConfigWindow, WindowAndPagesCarryTheirAutomationIds) {
    // Has to exist before Open, so that it is in force while the window and its pages are built.
    const AutomationIdsOn ids;
    Open();
    // An empty list means that the window and all seven pages carry the expected id.
    EXPECT_EQ(WithoutAutomationId({{m_dialog.get(), 102},
                                   {Page(0), 133},
                                   {Page(1), 134},
                                   {Page(2), 136},
                                   {Page(3), 138},
                                   {Page(4), 139},
                                   {Page(5), 145},
                                   {Page(6), 135}}),
              QStringList());
}

// Follows one serial session from start to end: query, read, accepted save, refused save, debug
// text and close. The steps share one window, so each relies on the state the step before has
// left.
TEST_F(ConfigWindow, ReadsAndWritesABoardOverTheSerialLine) {
    // The type decides the tab that is shown: in these tests type 1 leads to tab 0, type 2 to tab
    // 1, type 3 to tab 2 and type 5 to tab 4.
    m_board.params.boardType = 1;
    // Fills the board through the same data layout a save would send. The temporaries live until
    // the whole expression ends, so the data pointer is valid during the call.
    ASSERT_TRUE(bolvane::StoreSetData(bolvane::ConfigTab::Gprs, GprsSetData(kStored).data(), GprsSetData(kStored).size(),
                                      m_board.params));
    Open();
    // Starts on another tab, so that finding tab 0 later proves the window switched by itself.
    m_dialog->SelectTab(CVarnelDlg::TabRs485);
    OpenSerial();
    EXPECT_EQ(Button(1000)->text(), QStringLiteral("关闭串口"));
    // Query, type report, read request after the pause, read reply fills and shows the tab.
    ASSERT_TRUE(m_board.ServeUntil([&] { return m_dialog->Tabs().gprs == kStored; }));
    // Start byte, length 4, command and checksum; 0xA5 ^ 0x04 ^ 0xC0 gives 0x61.
    EXPECT_EQ(m_board.received[0], (Bytes{0xA5, 0x04, 0xC0, 0x61}));
    EXPECT_EQ(m_board.received[1], bolvane::BuildReadRequest(bolvane::ConfigTab::Gprs));
    EXPECT_EQ(Control<QTabWidget>(QStringLiteral("id1016"))->currentIndex(), 0);
    EXPECT_EQ(Edit(0, 1011)->text(), QStringLiteral("lock.example.com"));
    EXPECT_EQ(Edit(0, 1012)->text(), QStringLiteral("7200"));
    EXPECT_EQ(List(0, 1015)->currentIndex(), 1);

    Edit(0, 1012)->setText(QStringLiteral("9090"));
    Button(1005)->click();
    // ServeUntil and not a plain wait, since nobody else reads the pty and answers the save.
    ASSERT_TRUE(m_board.ServeUntil([&] { return !m_messages.Texts().isEmpty(); }));
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("参数设置成功！")});
    EXPECT_EQ(m_board.params.gprs.port, 9090u);

    m_board.params.refuseSets = true;
    // Without this the earlier success message would end the next wait at once.
    m_messages.Clear();
    Button(1005)->click();
    ASSERT_TRUE(m_board.ServeUntil([&] { return !m_messages.Texts().isEmpty(); }));
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("参数设置失败！")});

    // Debug text: the command goes out bare; text and a broken frame come back as lines.
    Control<QPushButton>(QStringLiteral("id1026"), Page(5))->click();
    // The condition never holds, so this simply serves the line for 300 ms to let the command
    // arrive; the timeout result is dropped on purpose.
    ASSERT_TRUE(m_board.ServeUntil([&] { return false; }, 300) || true);
    // The command has no start byte, so the splitter files it as text and it never shows up among
    // the received frames.
    EXPECT_EQ(m_board.TakeText(), "DEBUG_ON");
    m_board.Write({'h', 'e', 'l', 'l', 'o'});
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->DebugText() == QStringLiteral("hello\r\n"); }))
        << m_dialog->DebugText().toStdString();
    // A pause lets the window close the current block, so the next bytes are not joined to it.
    Pump(300);
    // The XOR of the first four bytes is 0x61, so a last byte of 0 does not match and the frame is
    // shown as debug text.
    m_board.Write({0xA5, 0x05, 0xC1, 0x00, 0x00});  // bad checksum
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->DebugText().count(QStringLiteral("\r\n")) == 2; }));
    // A burst longer than the 256-byte buffer wraps around it: the whole buffer is shown, not
    // just the bytes after the wrap.
    Pump(300);
    // 300 bytes in all: the 256 a's fill the buffer and the 44 b's overwrite its first 44 places,
    // which leaves 44 b's followed by 256 - 44 = 212 a's.
    Bytes burst(256, 'a');
    burst.insert(burst.end(), 44, 'b');
    m_board.Write(burst);
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->DebugText().count(QStringLiteral("\r\n")) == 3; }));
    // Section 2 is the third line, after the greeting and the broken frame.
    EXPECT_EQ(m_dialog->DebugText().section(QStringLiteral("\r\n"), 2, 2),
              QString(44, QLatin1Char('b')) + QString(212, QLatin1Char('a')));

    Button(1000)->click();
    EXPECT_FALSE(m_dialog->LinkOpen());
    EXPECT_EQ(Button(1000)->text(), QStringLiteral("打开串口"));
    EXPECT_TRUE(Edit(0, 1011)->text().isEmpty()) << "closing empties every tab";
    EXPECT_EQ(List(0, 1015)->currentIndex(), -1);
}

// Sends the longest set frame through 64-byte reports in both directions, then closes and reopens
// to prove that the values came from the board and not from what was left in the edits.
TEST_F(ConfigWindow, ReadsAndWritesABoardOverUsb) {
    platform::FakeHidDevice device;
    std::string error;
    // Where the fake device cannot start, the test is skipped and does not count as failed.
    if (!device.Start(m_dev.path().toStdString(), "hidraw0", error))
        GTEST_SKIP() << "no FUSE here: " << error;
    platform::FakeHidrawEntry entry;
    entry.vendorId = CVarnelDlg::kBoardVendor;
    entry.productId = CVarnelDlg::kBoardProduct;
    entry.product = "Lock Config Board";
    entry.reportDescriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                              0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};
    platform::AddFakeHidraw(m_sysfs.path().toStdString(), entry);

    bolvane::BoardParameters board;
    board.boardType = 2;  // WIFI: its read reply and set frame need more than one report
    // The responder and the test body share the frames vector, so the responder holds this lock
    // for its whole run and the frame checks take it as well.
    std::mutex boardMutex;
    FrameSplitter splitter;
    std::vector<Bytes> frames;
    device.SetResponder([&](const platform::FakeHidDevice::Report& written) {
        std::lock_guard lock(boardMutex);
        std::vector<platform::FakeHidDevice::Report> replies;
        // Report id byte first; the padding after a frame's end is zeros.
        for (auto& frame : splitter.Add(written.data() + 1, written.size() - 1)) {
            frames.push_back(frame);
            if (auto answer = bolvane::AnswerConfigFrame(frame.data(), frame.size(), board)) {
                // An answer goes out in pieces of 64 bytes, the last one filled up with zeros: 130
                // bytes would become reports holding 64, 64 and 2 of them.
                for (std::size_t at = 0; at < answer->size(); at += 64) {
                    platform::FakeHidDevice::Report report(64, 0);
                    std::copy_n(answer->begin() + static_cast<std::ptrdiff_t>(at),
                                std::min<std::size_t>(64, answer->size() - at), report.begin());
                    replies.push_back(report);
                }
            }
        }
        // The zero padding behind a frame lands in the splitter's text; dropping it keeps that
        // from piling up.
        splitter.TakeOther();
        return replies;
    });

    Open();
    auto* ports = Control<QComboBox>(QStringLiteral("id1001"));
    ASSERT_EQ(ports->itemText(0), QStringLiteral("USB-HID")) << "the board comes first";
    Button(1000)->click();
    ASSERT_TRUE(m_dialog->UsbMode());
    EXPECT_EQ(Button(1000)->text(), QStringLiteral("关闭USB"));
    // The board reports type 2, so the WIFI tab at index 1 comes to the front.
    ASSERT_TRUE(WaitUntil([&] { return Control<QTabWidget>(QStringLiteral("id1016"))->currentIndex() == 1; }));
    // The empty board's read reply fills the tab (its feedback byte 0 selects the first entry).
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->Tabs().wifi.lockFeedback == 0; }));

    // 40 characters here, together with the other fields, help push the set frame past one report.
    Edit(1, 1011)->setText(QString(40, QLatin1Char('s')));
    Edit(1, 1012)->setText(QStringLiteral("7200"));
    Edit(1, 1013)->setText(QStringLiteral("WIFI0001"));
    Edit(1, 1014)->setText(QStringLiteral("LOCK"));
    List(1, 1015)->setCurrentIndex(0);
    Edit(1, 1016)->setText(QStringLiteral("cabinet-net"));
    // Mixed text tests the conversion both ways: the two Chinese characters take 2 bytes each in
    // GBK, so this is 4 + 5 = 9 bytes in the frame.
    Edit(1, 1017)->setText(QStringLiteral("密码12345"));
    Button(1005)->click();
    ASSERT_TRUE(WaitUntil([&] { return !m_messages.Texts().isEmpty(); })) << "no answer to the save";
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("参数设置成功！")});
    {
        std::lock_guard lock(boardMutex);
        // An exact count also proves that nothing was sent twice. It is fatal because the next
        // lines index the third frame.
        ASSERT_EQ(frames.size(), 3u) << "query, read request, set";
        EXPECT_GT(frames[2].size(), 64u) << "the whole WIFI frame reached the board";
        const auto expected = bolvane::BuildWifiSetFrame(m_dialog->Tabs().wifi);
        EXPECT_EQ(frames[2], expected.frame) << expected.check.message;
    }

    // Reading back brings the multi-report reply through whole.
    bolvane::ConfigTabs before = m_dialog->Tabs();
    Button(1000)->click();
    EXPECT_EQ(Button(1000)->text(), QStringLiteral("打开USB"));
    EXPECT_TRUE(Edit(1, 1016)->text().isEmpty());
    Button(1000)->click();
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->Tabs().wifi == before.wifi; }))
        << frames.size() << " frames; wifi address now " << m_dialog->Tabs().wifi.serverAddress << " debug "
        << m_dialog->DebugText().toStdString();
    EXPECT_EQ(Edit(1, 1017)->text(), QStringLiteral("密码12345"));
    Button(1000)->click();
}

// Each access to the board is opened on its own: a refused one is named, and the other works.
TEST_F(ConfigWindow, ReportsEachAccessToTheBoardItCannotOpen) {
    struct Case {
        bool read;
        bool write;
    };
    const QString readFailed = QStringLiteral("读访问打开设备失败!");
    const QString writeFailed = QStringLiteral("写访问打开设备失败!");
    const QString noReader = QStringLiteral("无效的读报告句柄!");
    const QString noWriter = QStringLiteral("无效的写报告句柄");
    for (const Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << "read " << c.read << ", write " << c.write);
        // Directories and device belong to the single case, so a refusal set in one does not carry
        // over to the next.
        QTemporaryDir sysfs;
        QTemporaryDir dev;
        platform::FakeHidDevice device;
        std::string error;
        if (!device.Start(dev.path().toStdString(), "hidraw0", error))
            GTEST_SKIP() << "no FUSE here: " << error;
        ASSERT_TRUE(device.SetAccess(c.read, c.write));
        platform::AddFakeHidraw(sysfs.path().toStdString(), UsbBoard());
        m_messages.Clear();
        Open();
        // Open has pointed the window at the fixture's empty directories, so it is redirected to
        // this case's device and the list is built again.
        m_dialog->SetHidSources({sysfs.path().toStdString(), dev.path().toStdString()});
        m_dialog->RefreshPortList();

        // Reading comes before writing, which is the order in which the window reports them.
        QStringList failed;
        if (!c.read)
            failed << readFailed;
        if (!c.write)
            failed << writeFailed;
        // Only the tail is compared, so messages from before the final refresh do not matter.
        EXPECT_EQ(m_messages.Texts().mid(m_messages.Texts().size() - failed.size()), failed)
            << "the port list's discovery opens the board: " << m_messages.Texts().join(QLatin1Char(',')).toStdString();
        ASSERT_EQ(Control<QComboBox>(QStringLiteral("id1001"))->itemText(0), QStringLiteral("USB-HID"));

        m_messages.Clear();
        Button(1000)->click();
        EXPECT_TRUE(m_dialog->UsbMode()) << "the link opens all the same";
        // Each refused access brings two messages: one when opening and one when the handle is
        // used. With both refused, that makes 4.
        ASSERT_TRUE(WaitUntil([&] { return m_messages.Texts().size() >= failed.size() * 2; }));
        EXPECT_EQ(m_messages.Texts().mid(0, failed.size()), failed);
        EXPECT_EQ(m_messages.Texts().contains(noReader), !c.read);
        EXPECT_EQ(m_messages.Texts().contains(noWriter), !c.write) << "the board query";
        if (c.write) {
            const auto query = device.NextWritten();
            ASSERT_TRUE(query.has_value());
            // The first byte of a written report is the report id, so the query sits at positions
            // 1 to 4.
            EXPECT_EQ(Bytes(query->begin() + 1, query->begin() + 5), (Bytes{0xA5, 0x04, 0xC0, 0x61}));
        }
        if (c.read) {
            // An accepted-save reply pushed without any save before it: the message it causes can
            // only come through the reader.
            ASSERT_TRUE(device.PushInput(Report({0xA5, 0x05, 0xC1, 0x00, 0x61})));
            EXPECT_TRUE(WaitUntil([&] { return m_messages.Texts().contains(QStringLiteral("参数设置成功！")); }))
                << "the reader works without the writer";
        }
        Button(1000)->click();
        EXPECT_EQ(Button(1000)->text(), QStringLiteral("打开USB"));
        // The window has to go before this case's device and directories, which are destroyed at
        // the end of the iteration, while the fixture would keep the window longer.
        m_dialog.reset();
    }
}

// A frame whose length byte says more than one report holds, cut short by the board: it is
// handed over after the quiet time, and the next report is a block of its own.
TEST_F(ConfigWindow, HandsOverALongFrameCutShortAndKeepsTheNextReport) {
    platform::FakeHidDevice device;
    std::string error;
    if (!device.Start(m_dev.path().toStdString(), "hidraw0", error))
        GTEST_SKIP() << "no FUSE here: " << error;
    platform::AddFakeHidraw(m_sysfs.path().toStdString(), UsbBoard());
    Open();
    Button(1000)->click();
    ASSERT_TRUE(m_dialog->UsbMode());
    // Takes the query off the queue and shows that the link is up before any input is pushed.
    ASSERT_TRUE(device.NextWritten().has_value()) << "the board query";

    // The length byte announces 100 bytes but a single report brings 64: three header bytes and 61
    // z's. The frame therefore stays incomplete until the quiet time ends it.
    Bytes cut{0xA5, 100, 0xC4};
    cut.resize(64, 'z');
    ASSERT_TRUE(device.PushInput(Report(cut)));
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->DebugText().contains(QString(50, QLatin1Char('z'))); }))
        << "the cut frame never came out";
    // Had the cut frame still been waiting, this report would have been swallowed as its remaining
    // 36 bytes and no message would appear.
    ASSERT_TRUE(device.PushInput(Report({0xA5, 0x05, 0xC1, 0x00, 0x61})));
    ASSERT_TRUE(WaitUntil([&] { return m_messages.Texts().contains(QStringLiteral("参数设置成功！")); }))
        << m_messages.Texts().join(QLatin1Char(',')).toStdString();
    Button(1000)->click();
}

// The same window against the simulator process, started as an Ethernet board that refuses saves,
// so the failure message and the debug answer come from a separate program.
TEST_F(ConfigWindow, WorksWithTheSimulatedBoardOverUsb) {
    const QString dev = m_dev.filePath(QStringLiteral("board"));
    ChildProcess board(QStringLiteral(LOCKSIM_PATH),
                       {QStringLiteral("config"), QStringLiteral("--hid"), dev, QStringLiteral("--sysfs"), m_sysfs.path(),
                        QStringLiteral("--type"), QStringLiteral("3"), QStringLiteral("--fail-saves")});
    // Either the simulator never names its device within 10 seconds or it complains about FUSE;
    // both skip the test.
    if (!WaitUntil([&] { return board.Out().contains(QStringLiteral("hidraw0")); }, 10000) ||
        board.Err().contains(QStringLiteral("FUSE")))
        GTEST_SKIP() << "the simulated board could not start: " << board.Err().toStdString();
    Open();
    m_dialog->SetHidSources({m_sysfs.path().toStdString(), dev.toStdString()});
    m_dialog->RefreshPortList();
    ASSERT_EQ(Control<QComboBox>(QStringLiteral("id1001"))->itemText(0), QStringLiteral("USB-HID"));
    Button(1000)->click();
    ASSERT_TRUE(WaitUntil([&] { return Control<QTabWidget>(QStringLiteral("id1016"))->currentIndex() == 2; }))
        << "the Ethernet board's tab";
    // Waits until the read reply has filled the tab; a reply arriving later would overwrite the
    // edits made next.
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->Tabs().net.lockFeedback == 0; }));
    Edit(2, 1011)->setText(QStringLiteral("10.0.0.9"));
    Edit(2, 1012)->setText(QStringLiteral("9000"));
    Edit(2, 1013)->setText(QStringLiteral("NET00001"));
    Edit(2, 1014)->setText(QStringLiteral("LOCK"));
    List(2, 1016)->setCurrentIndex(2);
    Button(1005)->click();
    ASSERT_TRUE(WaitUntil([&] { return !m_messages.Texts().isEmpty(); }));
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("参数设置失败！")});

    m_dialog->OnDebugOn();
    // The simulator answers the debug command with a text that names its type, which proves the
    // command arrived and text came back.
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->DebugText().contains(QStringLiteral("board type 3")); }))
        << m_dialog->DebugText().toStdString();
    Button(1000)->click();
}

TEST_F(ConfigWindow, WorksWithTheSimulatedBoardOverASerialLine) {
    QTemporaryDir links;
    const QString toolSide = links.filePath(QStringLiteral("tool"));
    const QString boardSide = links.filePath(QStringLiteral("board"));
    // Joins two ptys under fixed link names: the window opens one end and the simulator the other.
    ChildProcess bridge(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + toolSide,
                                                  QStringLiteral("pty,raw,echo=0,link=") + boardSide});
    // The bridge is a separate process, so the links appear some time after it starts. The
    // simulator must not be started before its end exists.
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(toolSide) && QFile::exists(boardSide); }))
        << bridge.Err().toStdString();
    ChildProcess board(QStringLiteral(LOCKSIM_PATH), {QStringLiteral("config"), QStringLiteral("--port"), boardSide,
                                                      QStringLiteral("--type"), QStringLiteral("5")});
    ASSERT_TRUE(WaitUntil([&] { return board.Out().contains(boardSide); })) << board.Err().toStdString();

    qputenv("SERIAL_EXTRA_PORTS", toolSide.toLocal8Bit());
    // The window is made here and not by Open, because the port to list is the bridge's end. The
    // constructor alone fills the list, so the variable is needed only around it.
    m_dialog = std::make_unique<CVarnelDlg>();
    qunsetenv("SERIAL_EXTRA_PORTS");
    auto* ports = Control<QComboBox>(QStringLiteral("id1001"));
    ports->setCurrentIndex(ports->findText(toolSide));
    Button(1000)->click();
    ASSERT_TRUE(m_dialog->LinkOpen());
    // The RS485 board's read reply selects its tab and fills its address list.
    ASSERT_TRUE(WaitUntil([&] { return List(4, 1017)->count() > 0; })) << board.Out().toStdString();
    EXPECT_EQ(Control<QTabWidget>(QStringLiteral("id1016"))->currentIndex(), 4);

    Edit(4, 1014)->setText(QStringLiteral("LOCK"));
    List(4, 1020)->setCurrentIndex(5);
    List(4, 1015)->setCurrentIndex(1);
    // Typed text that need not match a list entry; it has to survive the save and the read back as
    // it stands.
    List(4, 1017)->setEditText(QStringLiteral("固定地址：07"));
    List(4, 1018)->setCurrentIndex(1);
    Edit(4, 1016)->setText(QStringLiteral("300"));
    Button(1005)->click();
    ASSERT_TRUE(WaitUntil([&] { return !m_messages.Texts().isEmpty(); }));
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("参数设置成功！")});

    // Reading back after a new open shows what was stored.
    Button(1000)->click();
    // The first click closes and empties the tabs, the second opens again, so the 300 awaited next
    // can only have been read from the board.
    Button(1000)->click();
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->Tabs().rs485.unlockTime == 300; }));
    EXPECT_EQ(List(4, 1017)->currentText(), QStringLiteral("固定地址：07"));
    EXPECT_EQ(List(4, 1020)->currentText(), QStringLiteral("115200"));
}

TEST_F(ConfigWindow, ABoardWhoseSerialLinkIsPulledAndPluggedBackIsReopenedAndTheDebugPageSaysSo) {
    QTemporaryDir links;
    const QString link = links.filePath(QStringLiteral("ttyBolvaneBoard"));
    PtyBridge bridge(link, links.filePath(QStringLiteral("board")));
    ASSERT_TRUE(bridge.Start());
    qputenv("SERIAL_EXTRA_PORTS", link.toLocal8Bit());
    m_dialog = std::make_unique<CVarnelDlg>();
    qunsetenv("SERIAL_EXTRA_PORTS");
    auto* ports = Control<QComboBox>(QStringLiteral("id1001"));
    ports->setCurrentIndex(ports->findText(link));
    Button(1000)->click();
    ASSERT_TRUE(m_dialog->LinkOpen());
    // The string holds no zero byte, so building it from a literal keeps all four bytes.
    EXPECT_EQ(bridge.FromPort(4), std::string("\xA5\x04\xC0\x61"));  // the board query

    bridge.Stop();
    const QString lost = QStringLiteral("串口已断开，等待重新连接：") + link;
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->DebugText().contains(lost); })) << m_dialog->DebugText().toStdString();
    // The link counts as open while it waits for the board, so the debug request below is accepted
    // without a message box.
    EXPECT_TRUE(m_dialog->LinkOpen());
    m_dialog->OnDebugOn();  // asked for while the board is away: it goes once the board is back

    ASSERT_TRUE(bridge.Start());
    const QString back = QStringLiteral("串口已重新连接：") + link;
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->DebugText().contains(back); })) << m_dialog->DebugText().toStdString();
    // Asks for one byte more than the eight of the command, so that anything sent after it, such
    // as a repeated query, would show up in the comparison.
    EXPECT_EQ(bridge.FromPort(9, 500), "DEBUG_ON");
    ASSERT_TRUE(bridge.ToPort("board text"));
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->DebugText().contains(QStringLiteral("board text\r\n")); }));
    // One line per event: repeated attempts to reopen must not fill the debug page.
    EXPECT_EQ(m_dialog->DebugText().count(lost), 1);
    EXPECT_EQ(m_dialog->DebugText().count(back), 1);
    EXPECT_TRUE(m_messages.Texts().isEmpty()) << m_messages.Texts().join(QLatin1Char('|')).toStdString();
}

// Pulled and plugged back: the link waits for the same board, and an identical board with
// another serial in its place is not taken for it.
TEST_F(ConfigWindow, AnUnpluggedUsbBoardIsWaitedForAndReopenedWhenItIsBack) {
    platform::FakeHidDevice device;
    std::string error;
    if (!device.Start(m_dev.path().toStdString(), "hidraw0", error))
        GTEST_SKIP() << "no FUSE here: " << error;
    const std::string sysfs = m_sysfs.path().toStdString();
    // Brings the device back before its sysfs entry, so the entry never points at a device that is
    // still gone; unplug below takes them away one after the other as well.
    const auto plug = [&](const char* serial) {
        platform::FakeHidrawEntry board = UsbBoard();
        board.serial = serial;
        ASSERT_TRUE(device.Restore());
        platform::AddFakeHidraw(sysfs, board);
    };
    const auto unplug = [&] {
        ASSERT_TRUE(device.Remove());
        platform::RemoveFakeHidraw(sysfs, "hidraw0");
    };
    platform::FakeHidrawEntry ours = UsbBoard();
    ours.serial = "0041";
    platform::AddFakeHidraw(sysfs, ours);
    Open();
    Button(1000)->click();
    ASSERT_TRUE(m_dialog->UsbMode());
    ASSERT_TRUE(device.NextWritten().has_value()) << "the board query";

    unplug();
    const QString lost = QStringLiteral("USB已断开，等待重新连接：hidraw0");
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->DebugText().contains(lost); })) << m_dialog->DebugText().toStdString();
    EXPECT_TRUE(m_dialog->LinkOpen());
    // Same vendor, product and name, and only the serial differs, so the serial alone has to tell
    // the two apart.
    plug("0099");
    // That something does not happen cannot be waited for, so the window gets 300 ms in which a
    // wrong reconnect would show.
    uikit::testing::Pump(300);
    const QString back = QStringLiteral("USB已重新连接：hidraw0");
    EXPECT_FALSE(m_dialog->DebugText().contains(back)) << "another board";

    unplug();
    plug("0041");
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->DebugText().contains(back); })) << m_dialog->DebugText().toStdString();
    m_dialog->OnDebugOn();
    // The first query was taken off earlier, so the next report being the debug command also
    // proves that reopening sent no new query.
    const auto written = device.NextWritten();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(std::string(written->begin() + 1, written->begin() + 9), "DEBUG_ON");
    Bytes text{'h', 'i'};
    ASSERT_TRUE(device.PushInput(Report(text)));
    // The report carries 62 zeros behind the two letters; the line must end right after the
    // letters, without them.
    ASSERT_TRUE(WaitUntil([&] { return m_dialog->DebugText().contains(QStringLiteral("hi\r\n")); }));
    EXPECT_EQ(m_dialog->DebugText().count(lost), 1);
    EXPECT_TRUE(m_messages.Texts().isEmpty()) << m_messages.Texts().join(QLatin1Char(',')).toStdString();
    Button(1000)->click();
}

// Every tab of the configuration window at a small and a larger screen: each control's text fits it.
TEST_F(ConfigWindow, EveryTabFitsItsTextsAtBothScreenSizes) {
    Open();
    auto* tabs = Control<QTabWidget>(QStringLiteral("id1016"));
    for (const QSize screen : {uikit::testing::kSmallScreen, uikit::testing::kLargeScreen}) {
        for (int i = 0; i < tabs->count(); ++i) {
            // Brings the page to the front first, so that the measured layout is the one a user
            // sees.
            tabs->setCurrentIndex(i);
            uikit::testing::ExpectTextsFit(*m_dialog, screen, QStringLiteral("bolvane-tab%1").arg(i));
        }
    }
}
