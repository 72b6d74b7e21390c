// The serial page over a pty pair: the page opens the slave side (listed through
// SERIAL_EXTRA_PORTS), the test plays the other end on the master side. Modem lines, which a
// pty lacks, come from a substitute line control.
#include "comdlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// termios2 for the line's baud rate; <termios.h> must not come in beside it.
#include <asm/termbits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "controls.h"
#include "fitcheck.h"
#include "plaintextcheck.h"
#include "dataarea.h"
#include "dataareacontinuous.h"
#include "eventloop.h"
#include "fakeserialsysfs.h"
#include "filedialog.h"
#include "grouptitle.h"
#include "handover.h"
#include "listctrlex.h"
#include "menuedit.h"
#include "messagebox.h"
#include "moresenddialog.h"
#include "numberedtimers.h"
#include "portmonitordialog.h"
#include "ptybridge.h"
#include "serial.h"
#include "serialdevice.h"
#include "softsettings.h"

using uikit::testing::Pump;
using uikit::testing::WaitUntil;

namespace {

// Decodes as UTF-8, the encoding of the Chinese literals here, so they compare equal to the
// widgets' texts whatever the locale is.
QString U(const char* text) {
    return QString::fromUtf8(text);
}

// Builds the expected side of comparisons with Items(), which match only when count, order and
// spelling all agree.
QStringList Texts(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* text : texts)
        list << QString::fromUtf8(text);
    return list;
}

// Modem lines set by the test; changes the page makes are recorded (break as bits -1).
class FakeLines : public platform::LineControl {
public:
    // The inputs are atomic, so they can be polled on another thread while the test sets them.
    bool GetLines(int, int& bits, int&) override {
        bits = m_inputs.load();
        return true;
    }
    bool ChangeLines(int, int bits, bool on, int& error) override { return Record(bits, on, error); }
    // No TIOCM_ line has the value -1, so a recorded break cannot be taken for a line change; the
    // control table of the line tests uses the same value.
    bool SetBreak(int, bool on, int& error) override { return Record(-1, on, error); }

    // Replaces the whole set: after all four lines were on, SetInputs(TIOCM_CTS) turns the other
    // three off.
    void SetInputs(int bits) { m_inputs = bits; }
    // Affects changes only; GetLines goes on reporting the inputs, so a port can refuse to drive a
    // line and still show its state.
    void Refuse(bool refuse) { m_refuse = refuse; }
    // Returns a copy, so a test can index into it while more changes are recorded. Calling back()
    // on it needs at least one recorded change.
    std::vector<std::pair<int, bool>> Changes() {
        std::lock_guard lock(m_mutex);
        return m_changes;
    }

private:
    // A refused change sets ENOTTY and is not recorded, so the list holds just the changes that
    // succeeded.
    bool Record(int bits, bool on, int& error) {
        if (m_refuse) {
            error = ENOTTY;
            return false;
        }
        std::lock_guard lock(m_mutex);
        m_changes.emplace_back(bits, on);
        return true;
    }

    std::atomic<int> m_inputs{0};
    std::atomic<bool> m_refuse{false};
    std::mutex m_mutex;
    std::vector<std::pair<int, bool>> m_changes;
};

// Restores an environment variable when the test ends.
class EnvironmentValue {
public:
    // Whether the variable was set is kept apart from its value, since qgetenv gives an empty
    // array both for an unset variable and for an empty one. Only the pointer to the name is
    // stored, so pass a literal.
    explicit EnvironmentValue(const char* name) : m_name(name), m_had(qEnvironmentVariableIsSet(name)) {
        m_old = qgetenv(name);
    }
    // Puts back the first state even after several calls of Set, because the old value is read in
    // the constructor alone. A variable that was unset is removed again instead of being left
    // empty.
    ~EnvironmentValue() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    void Set(const QByteArray& value) { qputenv(m_name, value); }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// The other end of the line, drained on a thread of its own so a long send never stalls.
class LineReader {
public:
    // Borrows the descriptor without closing it, so it has to stay open until the reader is
    // destroyed. Tests keep the reader as a local, which goes before the fixture's pty does.
    explicit LineReader(int fd) : m_fd(fd), m_thread([this] { Loop(); }) {}
    // The loop looks at the flag between polls, so on a quiet line the join takes about one 10 ms
    // poll at the longest.
    ~LineReader() {
        m_stop = true;
        m_thread.join();
    }
    // Gives everything read since the start, as a copy. Nothing is ever dropped from the front, so
    // an offset or size from an earlier call still fits a later result.
    QByteArray Bytes() {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }

private:
    // Polls with a timeout instead of blocking in read, since a blocked read would not see the
    // stop flag and the destructor would hang in join.
    void Loop() {
        std::vector<char> buffer(65536);
        while (!m_stop) {
            pollfd fd{m_fd, POLLIN, 0};
            // A timeout, an error and a hang-up without data all lead back to the check of the
            // stop flag.
            if (::poll(&fd, 1, 10) != 1 || !(fd.revents & POLLIN))
                continue;
            // Reads without holding the mutex, so Bytes() waits for the short append at most.
            const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
            if (n > 0) {
                std::lock_guard lock(m_mutex);
                m_bytes.append(buffer.data(), n);
            }
        }
    }

    int m_fd;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    QByteArray m_bytes;
    // Stays the last member: members are initialised in this order, and the thread starts at once
    // and uses the flag, the mutex and the byte array above.
    std::thread m_thread;
};

// Every page starts in its own current directory with its own settings, and finds the pty's
// slave side among its ports.
class ComPage : public ::testing::Test {
protected:
    // Everything a page reads while it is constructed has to be in place before NewPage: current
    // directory, settings folder, restored-defaults flag and port list. A test that changes one of
    // them for a page does so before its own NewPage call.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_configHome.isValid());
        // Taken before the change of directory, so that TearDown can go back.
        m_previousDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
        m_xdg.Set(QFile::encodeName(m_configHome.path()));
        // The flag is not part of the page and decides what a page stores when destroyed, so each
        // test starts with it off.
        quillon::SetDefaultsRestored(false);
        int error = 0;
        ASSERT_TRUE(platform::OpenPtyPair(m_pty, error)) << error;
        m_pty.slave.Reset();  // a port this process holds is not offered
        m_ports.Set(QByteArray::fromStdString(m_pty.slavePath));
    }
    // The page goes first, because its destructor stores settings: the flag, the current directory
    // and the temporary settings folder must still be those of the test at that moment.
    void TearDown() override {
        m_page.reset();
        quillon::SetDefaultsRestored(false);
        QDir::setCurrent(m_previousDir);
    }

    // Destroys the old page before building the new one. Assigning directly would construct the
    // new page first, while the old one still held its port and had not yet stored its settings.
    // References and control pointers from the earlier page are invalid after this call.
    CComDlg& NewPage(platform::LineControl* lines = nullptr) {
        m_page.reset();
        m_page = lines ? std::make_unique<CComDlg>(nullptr, *lines) : std::make_unique<CComDlg>();
        return *m_page;
    }
    // Looks in the current page, so NewPage must have run. Controls are addressed by number, and
    // the type given has to match the widget behind it.
    template <typename T> T* Control(int id) { return uikit::testing::Control<T>(*m_page, id); }
    QPushButton* Button(int id) { return Control<QPushButton>(id); }
    QCheckBox* Box(int id) { return Control<QCheckBox>(id); }
    QComboBox* List(int id) { return Control<QComboBox>(id); }
    QString PortName() const { return QString::fromStdString(m_pty.slavePath); }

    // Chooses the port without opening it. A failed ASSERT ends this helper alone and the calling
    // test goes on, so one missing port can show up as several failures.
    void SelectPty() {
        const int index = List(1002)->findText(PortName());
        ASSERT_GE(index, 0) << "the pty is listed";
        List(1002)->setCurrentIndex(index);
    }
    // Button 1007 opens and closes in turn, so this needs a page whose port is closed.
    void OpenPty() {
        SelectPty();
        Button(1007)->click();
        ASSERT_TRUE(m_page->IsPortOpen());
    }
    void SetSendText(const QString& text, bool hex) {
        Control<QPlainTextEdit>(1009)->setPlainText(text);
        Box(1010)->setChecked(hex);
    }

    // The other end of the line.
    void WriteLine(const QByteArray& bytes) {
        // The length comes from the array, so zero bytes pass through. A short write counts as a
        // failure, because the tests reckon with exact byte counts.
        ASSERT_EQ(::write(m_pty.master.Get(), bytes.constData(), static_cast<std::size_t>(bytes.size())), bytes.size());
    }
    // Takes what has already reached the master side and returns at once, empty when there is
    // nothing. A test that expects bytes later calls it repeatedly and joins the results; one that
    // wants a clean start calls it and drops the result.
    QByteArray ReadLine() {
        QByteArray bytes;
        pollfd fd{m_pty.master.Get(), POLLIN, 0};
        // Goes on until a poll with zero timeout finds nothing more, so data longer than the
        // 4096-byte buffer is returned whole.
        while (::poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN)) {
            char buffer[4096];
            const ssize_t n = ::read(m_pty.master.Get(), buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.append(buffer, n);
        }
        return bytes;
    }
    // Loads a file into the send area as the double-click does.
    void LoadFile(const QByteArray& content) {
        const QString path = m_dir.filePath(QStringLiteral("send.bin"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
        // Closing writes out QFile's buffer, so the page finds the full content when it opens the
        // path.
        file.close();
        uikit::FileDialogRecorder dialogs;
        // Queued before the double-click, since the file dialog is asked for while the event is
        // being handled.
        dialogs.QueueAnswer(path);
        // A QPlainTextEdit gets its mouse events through its viewport, so the event goes there and
        // not to the edit itself.
        QWidget* viewport = Control<QPlainTextEdit>(1009)->viewport();
        QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(4, 4), viewport->mapToGlobal(QPointF(4, 4)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // sendEvent delivers directly, so the loading is over before the event and the recorder
        // leave scope, and the path can be checked on the next line.
        QCoreApplication::sendEvent(viewport, &click);
        ASSERT_TRUE(Control<QPlainTextEdit>(1009)->toPlainText().contains(path));
    }
    // Waits for the page's completion note in the send area, with a limit long enough for the 1
    // MiB file. The note speaks for the page alone; a test that looks at the wire also waits for
    // the bytes at the other end.
    bool FileSent() {
        return WaitUntil(
            [&] { return Control<QPlainTextEdit>(1009)->toPlainText().contains(U("发送文件完成")); }, 20000);
    }
    // Fills the rows from 0 in the order given. It returns a pointer, so it has to use EXPECT: the
    // ASSERT macros return without a value and compile only in void functions.
    CMoreSendDialog* OpenMultiSend(std::initializer_list<const char*> rows) {
        Button(1023)->click();
        auto* window = m_page->findChild<CMoreSendDialog*>();
        EXPECT_NE(window, nullptr);
        int row = 0;
        for (const char* text : rows)
            window->RowEdit(row++)->setText(QString::fromUtf8(text));
        return window;
    }
    // Flushes first, so that chunks and text still waiting are in the result. Shows() does without
    // the flush and so checks that the page brings the text up by itself.
    QString Received() {
        m_page->Area()->FlushView();
        return m_page->Area()->Text();
    }
    // Waits until the receive area shows text at its end.
    bool Shows(const QString& text) {
        // Compares the end only, so the notice and earlier traffic may stand before the text.
        return WaitUntil([&] { return m_page->Area()->Text().endsWith(text); });
    }

    // The page's current directory, where the output record is written; the settings go to the
    // separate folder below.
    QTemporaryDir m_dir;
    QTemporaryDir m_configHome;
    QString m_previousDir;
    // Members are destroyed after TearDown, so the variable still points to the temporary folder
    // when the last page stores its settings.
    EnvironmentValue m_xdg{"XDG_CONFIG_HOME"};
    EnvironmentValue m_ports{"SERIAL_EXTRA_PORTS"};
    platform::PtyPair m_pty;
    uikit::MessageRecorder m_messages;
    std::unique_ptr<CComDlg> m_page;
};

// The receive area starts with this text, line breaks included. Tests that compare the area's
// whole content empty it first with button 1013.
const char* const kNotice =
    "\r\n\r\nPlenmoor注意事项：\r\n\r\n"
    "1：请不要让防火墙拦截该软件，否则其不能正常检测更新或进行网络调试\r\n\r\n"
    "2：该软件具备很多人性化功能，如自动保存当前配置、多项发送、双击保存数据记录、端口监视等\r\n\r\n"
    "3：由于很多信息会记录在注册表，因此，容易产生杀毒软件的误报，请允许该软件\r\n\r\n"
    "4：Win7以上的系统，请【使用管理员权限】运行该软件，否则有可能导致强退或保存不了信息\r\n\r\n"
    "5：谢谢大家使用本软件，你们的支持就是我的动力\r\n\r\n\r\n";

QStringList Items(QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

}  // namespace

TEST_F(ComPage, StartsWithItsListsNoticeAndBuiltInChoice) {
    NewPage();
    EXPECT_EQ(Items(List(1003)),
              Texts({"1200", "2400", "4800", "9600", "14400", "19200", "38400", "56000", "57600", "115200", "194000"}));
    EXPECT_EQ(Items(List(1004)), Texts({"5", "6", "7", "8"}));
    EXPECT_EQ(Items(List(1005)), Texts({"1", "2"}));
    EXPECT_EQ(Items(List(1006)), Texts({"NONE", "ODD", "EVEN"}));
    EXPECT_TRUE(Items(List(1002)).contains(PortName()));
    // With nothing stored the first port is chosen, which need not be the pty. That is why OpenPty
    // selects the port by name.
    EXPECT_EQ(List(1002)->currentIndex(), 0);
    // 9600, 8, 1, NONE is the choice when nothing is stored. A stored but unusable baud rate leads
    // to 1200 instead, see RestoresStoredSettingsAndFallsBackItemByItem.
    EXPECT_EQ(List(1003)->currentText(), QStringLiteral("9600"));
    EXPECT_EQ(List(1004)->currentText(), QStringLiteral("8"));
    EXPECT_EQ(List(1005)->currentText(), QStringLiteral("1"));
    EXPECT_EQ(List(1006)->currentText(), QStringLiteral("NONE"));

    EXPECT_EQ(Received(), U(kNotice));
    EXPECT_TRUE(Control<QPlainTextEdit>(1009)->toPlainText().isEmpty()) << "nothing stored yet";
    EXPECT_EQ(Button(1007)->text(), U("打开串口"));
    EXPECT_EQ(m_page->PortIcon(), CComDlg::kClosedIcon);
    EXPECT_EQ(uikit::GroupTitle(Control<QGroupBox>(1076)),
              U("接收区：已接收0字节（提示：双击文本框立即保存数据，右键点击则显示更多功能）"));
    EXPECT_EQ(uikit::GroupTitle(Control<QGroupBox>(1077)), U("发送区：已发送0字节（提示：双击文本框可以支持Bin/Txt文件发送）"));
    EXPECT_EQ(Control<QLineEdit>(1015)->text(), QStringLiteral("1000"));
    EXPECT_EQ(Control<QLineEdit>(1015)->maxLength(), 5);
    EXPECT_EQ(Control<QLineEdit>(1016)->text(), QStringLiteral("40"));
    EXPECT_EQ(Control<QLineEdit>(1016)->maxLength(), 4);
    EXPECT_EQ(Control<CMenuEdit>(1008)->MenuId(0), 2024);
    EXPECT_EQ(Control<CMenuEdit>(1008)->MenuId(3), 2027);
    for (int id : {1206, 1207, 1208, 1209})
        EXPECT_EQ(Box(id)->palette().color(QPalette::WindowText), QColor(255, 0, 0)) << id;

    const std::pair<int, const char*> tips[] = {
        {1007, "打开或关闭串口"},
        {1002, "注意：这里显示的是没有被占用的串口"},
        {1006, "串口数据校验方式"},
        {1010, "若勾选：数据以16进制数进行发送\r\n不勾选：数据以字符形式进行发送"},
        {1029, "若勾选：接收数据会每隔一段时间自动添加换行\r\n不勾选：接收数据则正常显示"},
        {1086, "注意：启用伪监视窗口，仅支持本软件"},
        {1014, "若串口已打开，则发送数据"},
        {1032, "设置串口为中断状态"},
        {1209, "接收线信号检测"},
    };
    // The numbers cover buttons, lists and boxes alike, so the widgets are looked up by object
    // name as plain QWidgets.
    for (const auto& [id, text] : tips)
        EXPECT_EQ(m_page->findChild<QWidget*>(QStringLiteral("id%1").arg(id))->toolTip(), U(text)) << id;
}

TEST_F(ComPage, OpensTheChosenPortAndSendsHexOrText) {
    NewPage();
    OpenPty();
    EXPECT_EQ(Button(1007)->text(), U("关闭串口"));
    EXPECT_EQ(m_page->PortIcon(), CComDlg::kOpenIcon);
    for (int id : {1002, 1003, 1004, 1005, 1006})
        EXPECT_FALSE(List(id)->isEnabled()) << id;

    struct Case {
        const char* text;
        bool hex;
        QByteArray sent;
    };
    // In hex mode only complete pairs go out: "12 34 5" loses its lone 5, and "0x12" gives nothing
    // because its first pair is not hex.
    const Case cases[] = {
        {"12 34 5", true, QByteArray("\x12\x34", 2)},
        {"1234", true, QByteArray("\x12\x34", 2)},
        {"12\n34", true, QByteArray("\x12", 1)},  // a line break ends the pairs
        {"0x12", true, QByteArray()},
        {"AB\nC", false, QByteArray("AB\r\nC")},  // lines go out with CR LF
        {"中", false, QByteArray("\xd6\xd0")},    // in the ANSI code page
    };
    qint64 total = 0;
    // ReadLine does not wait, so each case also checks that the bytes are on the line by the time
    // the click returns.
    for (const Case& c : cases) {
        SetSendText(U(c.text), c.hex);
        Button(1014)->click();
        EXPECT_EQ(ReadLine(), c.sent) << c.text;
        total += c.sent.size();
    }
    // The count is of bytes on the wire, not of characters typed: 2 + 2 + 1 + 0 + 5 + 2 = 12,
    // where "AB\nC" counts 5 for its CR LF and "中" counts 2.
    EXPECT_EQ(uikit::GroupTitle(Control<QGroupBox>(1077)), U("发送区：已发送%1字节").arg(total));

    Button(1007)->click();
    EXPECT_FALSE(m_page->IsPortOpen());
    EXPECT_EQ(Button(1007)->text(), U("打开串口"));
    EXPECT_EQ(m_page->PortIcon(), CComDlg::kClosedIcon);
    for (int id : {1002, 1003, 1004, 1005, 1006})
        EXPECT_TRUE(List(id)->isEnabled()) << id;
    SetSendText(QStringLiteral("AB"), false);
    Button(1014)->click();
    // Gives a delayed send time to show up; without it the empty read would prove little.
    Pump(20);
    EXPECT_TRUE(ReadLine().isEmpty()) << "a closed port sends nothing";
    EXPECT_EQ(uikit::GroupTitle(Control<QGroupBox>(1077)), U("发送区：已发送%1字节").arg(total));
}

TEST_F(ComPage, ShowsWhatArrivesInHexOrTextAndCountsIt) {
    NewPage();
    OpenPty();
    // Removes the notice, so the texts below can be compared from the start of the area.
    Button(1013)->click();
    EXPECT_TRUE(Received().isEmpty()) << "清接收区 empties the area";

    Box(1011)->click();
    WriteLine(QByteArray("A\n"));
    ASSERT_TRUE(Shows(QStringLiteral("41 0A ")));
    // Switching the display leaves what is already shown as it is: "41 0A " stays and just the
    // next bytes appear as text.
    Box(1011)->click();
    WriteLine(QByteArray("B\n"));
    ASSERT_TRUE(Shows(QStringLiteral("41 0A B\r\n")));
    WriteLine(QByteArray("\xd6"));
    // Lets the first half of the character be taken as a chunk of its own. Written together, the
    // two bytes could arrive in one chunk and the joining would go untested.
    Pump(50);
    WriteLine(QByteArray("\xd0"));
    ASSERT_TRUE(Shows(U("B\r\n中"))) << "a character cut between chunks is shown whole";

    // The total is 2 + 2 + 1 + 1 = 6 bytes, so the character that came in two halves counts twice.
    // The tick is called by hand so the title is up to date.
    m_page->OnTimer(CComDlg::kStatusTimer);
    EXPECT_EQ(uikit::GroupTitle(Control<QGroupBox>(1076)),
              U("接收区：已接收6字节，速度0字节/秒，接收状态[允许]，输出文本状态[已停止]"));

    // Makes the sent counter 3, so that button 1021 has something to reset on both sides.
    SetSendText(QStringLiteral("xyz"), false);
    Button(1014)->click();
    Button(1021)->click();
    EXPECT_EQ(uikit::GroupTitle(Control<QGroupBox>(1076)), U("接收区：已接收0字节"));
    EXPECT_EQ(uikit::GroupTitle(Control<QGroupBox>(1077)), U("发送区：已发送0字节"));
    Button(1012)->click();
    EXPECT_TRUE(Control<QPlainTextEdit>(1009)->toPlainText().isEmpty());

    // The frame break needs a time. With the field empty the tick is taken back and a message
    // explains why.
    Control<QLineEdit>(1016)->clear();
    Box(1029)->click();
    EXPECT_FALSE(Box(1029)->isChecked());
    EXPECT_EQ(m_messages.Texts(), QStringList{U("帧换行时间不能为空！")});
}

TEST_F(ComPage, APortThatCannotBeOpenedLeavesThePageClosedSilently) {
    NewPage();
    // The port is chosen before the second CSerial takes it, because a port that is in use is not
    // offered in the list.
    SelectPty();
    uikit::HandOver handOver;
    CSerial other;
    ASSERT_TRUE(other.OpenPort(&handOver, nullptr, nullptr, m_pty.slavePath, 9600, 0, 8, 0));
    Button(1007)->click();
    EXPECT_FALSE(m_page->IsPortOpen());
    EXPECT_EQ(Button(1007)->text(), U("打开串口"));
    EXPECT_EQ(m_page->PortIcon(), CComDlg::kClosedIcon);
    EXPECT_TRUE(List(1002)->isEnabled());
    // The failure shows in the unchanged button, icon and lists; no message box comes up.
    EXPECT_TRUE(m_messages.Messages().empty());
}

TEST_F(ComPage, SendsContinuouslyWhileTheBoxIsTickedAndThePortOpen) {
    NewPage();
    auto* box = Box(1028);
    auto* interval = Control<QLineEdit>(1015);
    uikit::NumberedTimers* timers = m_page->Timers();
    box->click();
    EXPECT_FALSE(box->isChecked()) << "refused while the port is closed";
    interval->setText(QStringLiteral("300"));
    // The edit takes effect only while sending is on, so 300 stays in the field and the first
    // period below is still 1000.
    EXPECT_EQ(m_page->Area()->Continuous()->Interval(), 1000) << "not read while not sending";

    SetSendText(QStringLiteral("X"), false);
    OpenPty();
    box->click();
    ASSERT_TRUE(box->isChecked());
    EXPECT_EQ(timers->Period(CComDlg::kContinuousTimer), 1000);

    // An empty interval is 1 ms; the timer runs at the shortest period there is.
    interval->clear();
    // The interval keeps the 1 ms the user's empty field stands for, while the timer's period is
    // raised to its minimum. The two values are kept apart.
    EXPECT_EQ(m_page->Area()->Continuous()->Interval(), 1);
    EXPECT_EQ(timers->Period(CComDlg::kContinuousTimer), uikit::NumberedTimers::kMinimumPeriodMs);
    QByteArray sent;
    ASSERT_TRUE(WaitUntil([&] {
        // Each read returns just what has come since the last one, so the pieces are added up
        // until three sends are there.
        sent += ReadLine();
        return sent.size() >= 3;
    }));
    EXPECT_EQ(sent, QByteArray(sent.size(), 'X'));

    // Closing stops the sending; opening again starts it while the box stays ticked.
    Button(1007)->click();
    // The tick mark is what the user wants, the timer is whether it can be done now: closing stops
    // the timer and keeps the mark, and opening starts it again from the mark.
    EXPECT_FALSE(timers->IsActive(CComDlg::kContinuousTimer));
    EXPECT_TRUE(box->isChecked());
    Button(1007)->click();
    ASSERT_TRUE(m_page->IsPortOpen());
    EXPECT_TRUE(timers->IsActive(CComDlg::kContinuousTimer));
    box->click();
    EXPECT_FALSE(timers->IsActive(CComDlg::kContinuousTimer));
    // Drops sends left from the running timer, so the single X below comes from the tick called by
    // hand.
    ReadLine();
    m_page->OnTimer(CComDlg::kContinuousTimer);
    EXPECT_EQ(ReadLine(), QByteArray("X")) << "each tick is one send";
}

TEST_F(ComPage, ALineWhoseOtherSideReadsNothingNeverHoldsUpTheWindowAndLaterGetsWhatWasCounted) {
    NewPage();
    // Numbered groups of ten characters make every place in the text distinct, so a cut, lost or
    // repeated piece cannot pass for the right one.
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("%1,").arg(i, 9, 10, QLatin1Char('0'));
    SetSendText(text, false);  // 30,000 characters
    OpenPty();
    Box(1028)->setChecked(true);
    Control<QLineEdit>(1015)->setText(QStringLiteral("10"));  // read while ticked
    ASSERT_TRUE(m_page->Timers()->IsActive(CComDlg::kContinuousTimer));
    {
        // Watches the event loop for as long as it is in scope, which covers the full line, the
        // row queued behind it and the time after.
        uikit::testing::TickWatch watch;
        uikit::testing::Pump(1000);
        OpenMultiSend({"row"})->RowButton(0)->click();  // queued behind the sends, not refused
        uikit::testing::Pump(200);
        EXPECT_LT(watch.LongestGapMs(), 60) << "the window waited";
    }
    Box(1028)->setChecked(false);
    EXPECT_FALSE(m_page->Timers()->IsActive(CComDlg::kContinuousTimer)) << "unticking acts at once";

    QByteArray got;
    // Reads until 100 reads in a row come back empty, with the event loop run for 5 ms after each,
    // so about half a second of silence. Any data starts the count again, since queued bytes go
    // out only as reading makes room.
    for (int quiet = 0; quiet < 100;) {
        const QByteArray more = ReadLine();
        got += more;
        quiet = more.isEmpty() ? quiet + 1 : 0;
        uikit::testing::Pump(5);
    }
    const QByteArray one = text.toLatin1();
    // More than one complete send must have gone out, or the order of sends would not be tested.
    ASSERT_GT(got.size(), one.size());
    qsizetype rows = 0;
    // Splits the stream into whole sends and the row. The area's text has digits and commas only,
    // so "row" cannot occur inside it, and a row put into the middle of a send fails the
    // comparison.
    for (qsizetype at = 0; at < got.size();) {
        if (got.mid(at, 3) == "row") {
            ++rows;
            at += 3;
            continue;
        }
        ASSERT_EQ(got.mid(at, one.size()), one) << "at " << at;
        at += one.size();
    }
    // With three sends and the row, for example, 90,003 bytes arrive and the title must say
    // 90,000.
    EXPECT_EQ(rows, 1);
    // The row of the multi-send window is not counted; every send of the area that went out is.
    EXPECT_EQ(uikit::GroupTitle(Control<QGroupBox>(1077)), U("发送区：已发送%1字节").arg(got.size() - 3));
}

TEST_F(ComPage, LineControlDrivesThePortAndIsRefusedWhenClosed) {
    FakeLines lines;
    NewPage(&lines);
    // Each box with the value FakeLines records for it; -1 stands for the break.
    const std::pair<int, int> controls[] = {{1030, TIOCM_DTR}, {1031, TIOCM_RTS}, {1032, -1}};
    for (const auto& [id, bits] : controls) {
        Box(id)->click();
        EXPECT_FALSE(Box(id)->isChecked()) << id << " refused while closed";
    }
    // A refusal on a closed port is decided before the line control is asked.
    EXPECT_TRUE(lines.Changes().empty());

    OpenPty();
    // Looks at the newest record after each click, so it does not matter what opening the port may
    // have recorded before.
    for (const auto& [id, bits] : controls) {
        Box(id)->click();
        EXPECT_TRUE(Box(id)->isChecked()) << id;
        EXPECT_EQ(lines.Changes().back(), std::make_pair(bits, true)) << id;
        Box(id)->click();
        EXPECT_FALSE(Box(id)->isChecked()) << id;
        EXPECT_EQ(lines.Changes().back(), std::make_pair(bits, false)) << id;
    }

    // A port without the line: the box keeps showing it off.
    lines.Refuse(true);
    Box(1030)->click();
    EXPECT_FALSE(Box(1030)->isChecked());
    lines.Refuse(false);

    // Two boxes are left on, so that closing has something to untick.
    Box(1031)->click();
    Box(1032)->click();
    Button(1007)->click();
    for (const auto& [id, bits] : controls)
        EXPECT_FALSE(Box(id)->isChecked()) << id << " unticked at close";
}

// Received chunks wait at the port until the page takes them (its status tick, or any change of
// the area): their frame line breaks follow the times they arrived, and a change the user makes
// meanwhile applies only to what arrives after it.
TEST_F(ComPage, ChunksTakenLaterKeepTheirTimesAndComeBeforeAChange) {
    NewPage();
    OpenPty();
    Box(1011)->setChecked(true);
    Box(1029)->setChecked(true);  // frame line break, 40 ms
    // Emptied after the boxes are set, so the comparisons below see the frames alone.
    Button(1013)->click();
    for (const char* frame : {"A", "B", "C"}) {
        WriteLine(frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the page runs no events meanwhile
    }
    // B and C each come about 150 ms after the chunk before them, more than the 40 ms set, and get
    // a break behind them. A has no chunk before it to measure from, so B follows on its line.
    EXPECT_EQ(Received(), QStringLiteral("41 42 \r\n43 \r\n")) << "the first two share a line, as on arrival";

    WriteLine("D");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // D is still waiting at the port here. Pausing has to take it first, under the old state, or
    // it would be lost to the display like E.
    m_page->Area()->TogglePause();
    WriteLine("E");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Received(), QStringLiteral("41 42 \r\n43 \r\n44 \r\n")) << "D came before the pause, E after it";
    // A, B, C and D make 4: what arrives during the pause is left out of the total too.
    EXPECT_EQ(m_page->Area()->Total(), 4);
}

// A steady stream is read at the page's tick while the area shows no chunk times. Each feature
// that shows them, switched on during such a stream, has what arrives next read as it arrives:
// frames written apart while the page runs no events stay apart in it.
TEST_F(ComPage, FeaturesThatShowChunkTimesHaveThemFromTheirSwitchOn) {
    struct Case {
        const char* name;
        std::function<void()> switchOn;
        std::function<void()> check;
    };
    // The record is written to the current directory, which SetUp made the test's own.
    const QString outputPath = QDir::current().absoluteFilePath(U("串口数据输出记录.txt"));
    // The functions reach the page through the fixture, so they work on whichever page the loop
    // below has just made.
    const Case cases[] = {
        {"frame break", [&] { Box(1029)->setChecked(true); },  // 40 ms
         [&] { EXPECT_TRUE(Received().endsWith(QStringLiteral("A\r\nB\r\nC\r\n"))) << "a break after each frame"; }},
        {"output file", [&] { m_page->Area()->ToggleOutput(); },
         [&] {
             // Called for its effect: it makes the page take the waiting chunks, which is what
             // writes them to the file.
             Received();
             QFile file(outputPath);
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             const QByteArray bytes = file.readAll();
             // The length is given because the zeros between the letters would otherwise end the
             // literal after the A.
             EXPECT_TRUE(bytes.endsWith(QByteArray("A\0B\0C\0", 6))) << "a zero after each frame: " << bytes.right(12).toHex().constData();
         }},
        {"monitor",
         [&] {
             Button(1086)->click();
             m_page->MonitorWindow()->OnStartMonitor();
         },
         [&] {
             Received();
             CListCtrlEx* list = m_page->MonitorWindow()->List();
             QStringList rows;
             // The stream before the switch may have left rows of its own, so only the last three
             // count; the limit keeps the start at 0 if there are fewer.
             for (int row = std::max(0, list->RowCount() - 3); row < list->RowCount(); ++row)
                 rows << list->Text(row, 1) + QLatin1Char(' ') + list->Text(row, 3);
             EXPECT_EQ(rows, Texts({"R CHR: A", "R CHR: B", "R CHR: C"})) << "a row for each frame";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewPage();
        OpenPty();
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            while (!stop.load()) {
                // The result does not matter here: the stream just has to keep coming, and its
                // bytes are not compared.
                [[maybe_unused]] const auto n = ::write(m_pty.master.Get(), "ss", 2);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        Pump(400);  // the page takes on its tick meanwhile
        // Switched on while the writer still runs, so the change meets a port that is reading at
        // the page's ticks.
        c.switchOn();
        stop = true;
        writer.join();
        // From here on the page runs no events and takes nothing until the check.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The 50 ms after the stream and the 150 ms between frames are both above the 40 ms break
        // time. Since the stream came before it, even A gets its own break, unlike the first chunk
        // of a fresh area.
        for (const char* frame : {"A", "B", "C"}) {
            WriteLine(frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        c.check();
        // Frees the port before the next pass, whose page must find the pty free to list and open
        // it.
        m_page.reset();
    }
}

TEST_F(ComPage, BoxesSwitchTheirFeatureHoweverTheyAreTicked) {
    FakeLines lines;
    NewPage(&lines);
    OpenPty();
    quillon::DataArea* area = m_page->Area();
    qint64 now = 0;
    // The area reads this number as its time, so the gap between two chunks is exact and needs no
    // sleep.
    area->SetClock([&] { return now; });
    Button(1013)->click();

    // Ticked the way a script or an accessibility tool's "Toggle" does it, without a click.
    Box(1011)->setChecked(true);
    Box(1029)->setChecked(true);
    Box(1028)->setChecked(true);
    Box(1030)->setChecked(true);
    Box(1206)->setChecked(true);
    EXPECT_TRUE(area->HexDisplay());
    EXPECT_TRUE(m_page->Timers()->IsActive(CComDlg::kContinuousTimer));
    ASSERT_FALSE(lines.Changes().empty());
    EXPECT_EQ(lines.Changes().back(), std::make_pair(TIOCM_DTR, true));
    EXPECT_FALSE(Box(1206)->isChecked()) << "a line state box shows the line, which is off";
    // Handed straight to the area at times 0 and 100: the gap of 100 is above the 40 ms set, so a
    // break follows B.
    const std::uint8_t a = 'A', b = 'B';
    area->Receive(&a, 1);
    now = 100;
    area->Receive(&b, 1);
    EXPECT_EQ(Received(), QStringLiteral("41 42 \r\n")) << "hex display and the frame line break";

    Box(1011)->setChecked(false);
    Box(1029)->setChecked(false);
    Box(1028)->setChecked(false);
    Box(1030)->setChecked(false);
    EXPECT_FALSE(area->HexDisplay());
    EXPECT_FALSE(m_page->Timers()->IsActive(CComDlg::kContinuousTimer));
    EXPECT_EQ(lines.Changes().back(), std::make_pair(TIOCM_DTR, false));
    // The gap is 100 again, but with both boxes off the A appears as text and without a break.
    now = 200;
    area->Receive(&a, 1);
    EXPECT_EQ(Received(), QStringLiteral("41 42 \r\nA"));

    // Refused by the port: the box goes back once, with no second change sent for it.
    const std::size_t changes = lines.Changes().size();
    lines.Refuse(true);
    Box(1031)->setChecked(true);
    lines.Refuse(false);
    EXPECT_FALSE(Box(1031)->isChecked());
    EXPECT_EQ(lines.Changes().size(), changes);
}

TEST_F(ComPage, LineStatesFollowThePortAndAClickCannotChangeThem) {
    FakeLines lines;
    NewPage(&lines);
    const int boxes[] = {1206, 1207, 1208, 1209};
    OpenPty();
    // The four inputs belong to boxes 1206 to 1209, in this order.
    lines.SetInputs(TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR);
    ASSERT_TRUE(WaitUntil([&] {
        return Box(1206)->isChecked() && Box(1207)->isChecked() && Box(1208)->isChecked() && Box(1209)->isChecked();
    }));
    // The click does toggle the box at first; the page then sets it back to the state of the line.
    Box(1208)->click();
    EXPECT_TRUE(Box(1208)->isChecked()) << "a click gives back the line's state";

    lines.SetInputs(TIOCM_CTS);
    ASSERT_TRUE(
        WaitUntil([&] { return !Box(1207)->isChecked() && !Box(1208)->isChecked() && !Box(1209)->isChecked(); }));
    EXPECT_TRUE(Box(1206)->isChecked());
    Box(1207)->click();
    EXPECT_FALSE(Box(1207)->isChecked());

    // CTS stays on across a close and a new open.
    Button(1007)->click();
    for (int id : boxes)
        EXPECT_FALSE(Box(id)->isChecked()) << id << " unticked at close";
    Box(1206)->click();
    EXPECT_FALSE(Box(1206)->isChecked()) << "nothing is on while closed";
    // Runs the event loop so that a line change posted before the close would be delivered now,
    // where it must have no effect.
    Pump(50);
    EXPECT_FALSE(Box(1206)->isChecked()) << "nothing reported before the close shows afterwards";
    // Each open takes all lines as off to begin with, so a CTS that stayed on counts as a change
    // and ticks the box again.
    Button(1007)->click();
    ASSERT_TRUE(m_page->IsPortOpen());
    EXPECT_TRUE(WaitUntil([&] { return Box(1206)->isChecked(); }));
}

TEST_F(ComPage, RestoresStoredSettingsAndFallsBackItemByItem) {
    struct Case {
        quillon::SerialSettings stored;
        const char* baud;
        const char* dataBits;
        const char* stopBits;
        const char* parity;
        bool ptySelected;
    };
    const QString pty = PortName();
    // The third case has no usable item: each falls back by itself, the baud rate to 1200 and the
    // port to the first in the list.
    const Case cases[] = {
        {{115200, 7, 2, pty, QStringLiteral("EVEN")}, "115200", "7", "2", "EVEN", true},
        {{194000, 5, 1, pty, QStringLiteral("ODD")}, "194000", "5", "1", "ODD", true},
        {{250000, 9, 3, QStringLiteral("ttyNOWHERE"), QStringLiteral("MARK")}, "1200", "8", "1", "NONE", false},
    };
    for (const Case& c : cases) {
        // Stored before the page is made, since the page reads its settings in its constructor.
        ASSERT_EQ(quillon::StoreSettings(c.stored), quillon::SettingsStatus::Ok);
        NewPage();
        EXPECT_EQ(List(1003)->currentText(), QString::fromLatin1(c.baud)) << c.stored.baud;
        EXPECT_EQ(List(1004)->currentText(), QString::fromLatin1(c.dataBits)) << c.stored.baud;
        EXPECT_EQ(List(1005)->currentText(), QString::fromLatin1(c.stopBits)) << c.stored.baud;
        EXPECT_EQ(List(1006)->currentText(), QString::fromLatin1(c.parity)) << c.stored.baud;
        EXPECT_EQ(List(1002)->currentIndex(), c.ptySelected ? List(1002)->findText(pty) : 0) << c.stored.baud;
        // Destroying the page stores what it shows, so this must come before the next case is
        // stored. Left to NewPage, it would overwrite the next case's settings.
        m_page.reset();
    }
}

TEST_F(ComPage, StoresItsSettingsAndSendTextWhenDestroyed) {
    // Line breaks are CR LF in the settings and a plain LF in the edit. Both directions are
    // checked: here on loading, further down on storing.
    ASSERT_EQ(quillon::StoreSettings(quillon::SendTextSettings{quillon::SendPage::Com, U("AT\r\n中文")}),
              quillon::SettingsStatus::Ok);
    NewPage();
    EXPECT_EQ(Control<QPlainTextEdit>(1009)->toPlainText(), U("AT\n中文"));
    SelectPty();
    List(1003)->setCurrentText(QStringLiteral("194000"));
    List(1004)->setCurrentText(QStringLiteral("6"));
    List(1005)->setCurrentText(QStringLiteral("2"));
    List(1006)->setCurrentText(QStringLiteral("ODD"));
    Control<QPlainTextEdit>(1009)->setPlainText(QStringLiteral("line1\nline2"));
    m_page.reset();

    quillon::SerialSettings stored;
    ASSERT_EQ(quillon::LoadSettings(stored), quillon::SettingsStatus::Ok);
    EXPECT_EQ(stored, (quillon::SerialSettings{194000, 6, 2, PortName(), QStringLiteral("ODD")}));
    // Names the page whose text is wanted; the text itself is filled in by the load.
    quillon::SendTextSettings text{quillon::SendPage::Com, {}};
    ASSERT_EQ(quillon::LoadSettings(text), quillon::SettingsStatus::Ok);
    EXPECT_EQ(text.text, QStringLiteral("line1\r\nline2"));

    // After the defaults were restored only the send text is stored.
    ASSERT_EQ(quillon::RestoreDefaultSettings(), quillon::SettingsStatus::Ok);
    // With the flag set, destroying the page must not write its 57600 over the restored defaults,
    // while the emptied send text is still stored.
    quillon::SetDefaultsRestored(true);
    NewPage();
    List(1003)->setCurrentText(QStringLiteral("57600"));
    Control<QPlainTextEdit>(1009)->clear();
    m_page.reset();
    ASSERT_EQ(quillon::LoadSettings(stored), quillon::SettingsStatus::Ok);
    EXPECT_EQ(stored, quillon::SerialSettings{});
    ASSERT_EQ(quillon::LoadSettings(text), quillon::SettingsStatus::Ok);
    EXPECT_TRUE(text.text.isEmpty());
}

TEST_F(ComPage, APortAddedByALongPathIsChosenAgainAtTheNextStart) {
    const QString link = m_dir.filePath(QStringLiteral("bench-links/board-under-test-on-the-second-bridge"));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("bench-links")));
    ASSERT_TRUE(QFile::link(PortName(), link));
    // The variable holds several ports separated by colons. The link leads to the same pty but is
    // listed under its own path.
    m_ports.Set(QByteArray::fromStdString(m_pty.slavePath) + ':' + QFile::encodeName(link));
    NewPage();
    const int index = List(1002)->findText(link);
    ASSERT_GT(index, 0) << "listed, and not the port chosen when none is stored";
    List(1002)->setCurrentIndex(index);
    // Destroying the page is what stores the chosen port for the next one.
    m_page.reset();

    NewPage();
    EXPECT_EQ(List(1002)->currentText().toStdString(), link.toStdString());
}

TEST_F(ComPage, Opens194000Baud) {
    NewPage();
    // Set before opening, because the lists are disabled while the port is open.
    List(1003)->setCurrentText(QStringLiteral("194000"));
    OpenPty();
    // The master side reports the line settings of its slave.
    termios2 line{};
    // TCGETS2 gives the speed as a plain number in c_ospeed. The older call could not name 194000,
    // which has no B constant.
    ASSERT_EQ(::ioctl(m_pty.master.Get(), TCGETS2, &line), 0);
    EXPECT_EQ(line.c_ospeed, 194000u);
}

TEST_F(ComPage, PseudoMonitorIsCreatedOnceAndSeesTheTraffic) {
    NewPage();
    SelectPty();
    Button(1086)->click();
    CPortMonitorDialog* monitor = m_page->MonitorWindow();
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_EQ(monitor->windowTitle(), U("伪串口监视器"));
    EXPECT_EQ(monitor->PortName(), PortName());
    monitor->hide();
    Button(1086)->click();
    EXPECT_EQ(m_page->MonitorWindow(), monitor);
    EXPECT_TRUE(monitor->isVisible());

    // Started before the port is opened, or the "O" row would be missing.
    monitor->OnStartMonitor();
    OpenPty();
    SetSendText(QStringLiteral("AB"), false);
    Button(1014)->click();
    WriteLine(QByteArray("CD"));
    // Waits until the page has taken the bytes, so their row comes before the one for the close.
    ASSERT_TRUE(Shows(QStringLiteral("CD")));
    Button(1007)->click();

    CListCtrlEx* list = monitor->List();
    QStringList rows;
    for (int row = 0; row < list->RowCount(); ++row)
        rows << list->Text(row, 1) + QLatin1Char(' ') + list->Text(row, 3);
    EXPECT_EQ(rows, Texts({"O  - ", "S CHR: AB", "R CHR: CD", "C  - "}));
}

TEST_F(ComPage, PortListIsBuiltAgainWhenItGetsTheFocus) {
    NewPage();
    platform::PtyPair second;
    int error = 0;
    ASSERT_TRUE(platform::OpenPtyPair(second, error));
    second.slave.Reset();
    m_ports.Set(QByteArray::fromStdString(second.slavePath + ":" + m_pty.slavePath));
    const QString secondName = QString::fromStdString(second.slavePath);
    QComboBox* list = List(1002);
    // Chosen beforehand, so the last check sees what the rebuild does to an existing choice.
    SelectPty();

    // The events are sent by hand, which sets the reason exactly and needs no active window.
    QFocusEvent back(QEvent::FocusIn, Qt::PopupFocusReason);
    QCoreApplication::sendEvent(list, &back);
    EXPECT_FALSE(Items(list).contains(secondName)) << "the list's own drop-down closing is no new focus";

    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(list, &focus);
    EXPECT_TRUE(Items(list).contains(secondName));
    EXPECT_TRUE(Items(list).contains(PortName()));
    // The rebuilt list stands at its first entry, although a port had been chosen by name.
    EXPECT_EQ(list->currentIndex(), 0);
}

TEST_F(ComPage, DestroyingThePageWhileDataArrivesFreesThePort) {
    NewPage();
    OpenPty();
    WriteLine(QByteArray(3000, 'x'));
    // The reader waits for the page, which does not serve it before it goes.
    Pump(0);
    m_page.reset();
    uikit::HandOver handOver;
    CSerial serial;
    // The same port can be opened only if the destroyed page has let go of it.
    EXPECT_TRUE(serial.OpenPort(&handOver, nullptr, nullptr, m_pty.slavePath, 9600, 0, 8, 0));
}

namespace {

// Bytes with no letters in them, so the rows sent around a file are told apart from it.
QByteArray FileContent(qsizetype size) {
    // The array may start uninitialised because the loop writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    // Values stay within 0 to 63, below 'A' at 65. The part i / 509 moves the pattern on by one
    // every 509 bytes: byte 509 is 26 where the plain pattern would give 25, so a lost or doubled
    // block shows.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 13 + i / 509) % 64);
    return bytes;
}

}  // namespace

TEST_F(ComPage, CyclicRowsNeverCutIntoAFileBeingSent) {
    NewPage();
    OpenPty();
    // Drains the line from its own thread, since 1 MiB is far more than a pty holds and the send
    // would stall.
    LineReader peer(m_pty.master.Get());
    CMoreSendDialog* multi = OpenMultiSend({"ZZ", "YY"});
    ASSERT_NE(multi, nullptr);
    // The shortest interval gives the rows as many chances as possible to fall into the file.
    multi->findChild<QLineEdit*>(QStringLiteral("id1055"))->setText(QStringLiteral("1"));
    multi->findChild<QPushButton*>(QStringLiteral("id1049"))->click();
    ASSERT_TRUE(WaitUntil([&] { return peer.Bytes().contains("ZZ"); }));

    const QByteArray content = FileContent(1024 * 1024);
    LoadFile(content);
    Button(1014)->click();
    ASSERT_TRUE(FileSent());
    const qsizetype afterFile = peer.Bytes().size();
    // Waits for more than two further rows of two bytes, so the cyclic mode has clearly gone on.
    ASSERT_TRUE(WaitUntil([&] { return peer.Bytes().size() > afterFile + 4; }));
    // The same button stops the cyclic mode.
    multi->findChild<QPushButton*>(QStringLiteral("id1049"))->click();

    const QByteArray wire = peer.Bytes();
    // Looks for the complete file in one piece; a single row inside it would make the search fail.
    const qsizetype at = wire.indexOf(content);
    ASSERT_GE(at, 0) << "the file arrives unbroken";
    EXPECT_TRUE(wire.left(at).startsWith("ZZ")) << "rows went out before the file";
    const QByteArray after = wire.mid(at + content.size());
    // Either row may come next, depending on where in the cycle the file began.
    EXPECT_TRUE(after.startsWith("ZZ") || after.startsWith("YY")) << "and go on after it";
}

TEST_F(ComPage, ARowPressedDuringAFileSendGoesOutAfterItAndTicksAreDropped) {
    NewPage();
    OpenPty();
    LineReader peer(m_pty.master.Get());
    CMoreSendDialog* multi = OpenMultiSend({"ZZ", "WW"});
    ASSERT_NE(multi, nullptr);
    // Long enough that no real tick comes during the test; the tick below is made by hand.
    // Starting the mode sends nothing at once either, as the wire must begin with the file.
    multi->findChild<QLineEdit*>(QStringLiteral("id1055"))->setText(QStringLiteral("60000"));
    multi->findChild<QPushButton*>(QStringLiteral("id1049"))->click();
    Box(1028)->setChecked(true);

    const QByteArray content = FileContent(8192);
    LoadFile(content);
    Button(1014)->click();
    // The first block goes out from the event loop: everything below happens during the send.
    multi->RowButton(1)->click();
    // A second press of the send button while the file is on its way must not send it again.
    Button(1014)->click();
    multi->OnTimer(CMoreSendDialog::kCyclicTimer);
    m_page->OnTimer(CComDlg::kContinuousTimer);
    ASSERT_TRUE(FileSent());
    // Stopped before waiting for the rest, so that a real tick after the file cannot add a send.
    Box(1028)->setChecked(false);
    ASSERT_TRUE(WaitUntil([&] { return peer.Bytes().size() >= content.size() + 2; }));
    // Leaves time for surplus bytes to arrive, so the exact comparison can catch them.
    Pump(50);

    EXPECT_EQ(peer.Bytes(), QByteArray(content + "WW")) << "the pressed row after the file; no tick's send, no second file";
    EXPECT_EQ(multi->CyclicRow(), 0) << "a dropped tick does not move the cyclic mode on";
}

// A port named by a long path is cut short in the closed list, and whole in its tool tip after
// the list's own.
TEST_F(ComPage, ALongPortPathIsWholeInTheListsToolTip) {
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("bench-ports-of-the-second-test-cabinet-in-the-lab"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString link = QDir(folder).filePath(QStringLiteral("ttyLockBoardConfigurationPort"));
    PtyBridge bridge(link, root.filePath(QStringLiteral("board")));
    ASSERT_TRUE(bridge.Start());
    platform::SerialPortSources sources;
    // The test does not create this folder, so the port it needs can come from extraPorts alone.
    sources.sysfsRoot = root.filePath(QStringLiteral("sys")).toStdString();
    sources.extraPorts = link.toStdString();
    NewPage();
    // Given after construction, so the list now shows these sources instead of the ones the page
    // started with.
    m_page->SetPortSources(sources);
    const int index = List(1002)->findText(link);
    ASSERT_GE(index, 0);
    List(1002)->setCurrentIndex(index);
    const QString tip = uikit::testing::ShownToolTip(List(1002)->toolTip());
    EXPECT_TRUE(tip.startsWith(U("注意：这里显示的是没有被占用的串口\n"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(link)) << tip.toStdString();
    uikit::testing::ExpectTextsFit(*m_page, uikit::testing::kSmallScreen, QStringLiteral("quillon-serial-longport"));
}

// The device behind the open port is pulled and plugged back: a pty link that comes back at its
// path, and an adapter (a fake sysfs tree over a pty link) that comes back under another name.
TEST_F(ComPage, APortWhoseDeviceGoesAndComesBackIsReopenedAndTheAreaSaysSo) {
    struct Case {
        const char* what;
        bool renamed;
    };
    for (const Case c : {Case{"a pty link at its path", false}, Case{"an adapter under another name", true}}) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("sys/class/tty"));
        QDir(root.path()).mkpath(QStringLiteral("dev"));
        QDir(root.path()).mkpath(QStringLiteral("lock"));
        // Builds paths inside this pass's own folder, so nothing of the machine's devices or lock
        // files is touched.
        const auto path = [&](const char* name) { return root.filePath(QString::fromLatin1(name)).toStdString(); };
        platform::SerialPortSources sources;
        sources.sysfsRoot = path("sys");
        sources.devRoot = path("dev");
        sources.lockDirs = {path("lock")};
        platform::FakeUsbSerial adapter;
        adapter.serial = "A10K3XYZ";
        adapter.byId = "usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0";
        // For the adapter the pty link takes the place of its device node in the fake dev folder;
        // otherwise it is a free-standing path.
        const std::string link = c.renamed ? path("dev/ttyUSB0") : path("ttyQuillon");
        // The adapter must be found through the fake sysfs tree, so it is not listed as an extra
        // port.
        sources.extraPorts = c.renamed ? "" : link;
        if (c.renamed)
            platform::AddFakeUsbSerial(sources.sysfsRoot, sources.devRoot, adapter);
        PtyBridge bridge(QString::fromStdString(link), QString::fromStdString(path("board")));
        ASSERT_TRUE(bridge.Start());
        FakeLines lines;
        NewPage(&lines);
        m_page->SetPortSources(sources);
        // An adapter is listed by its short device name, an extra port by its full path.
        const QString name = c.renamed ? QStringLiteral("ttyUSB0") : QString::fromStdString(link);
        const int index = List(1002)->findText(name);
        ASSERT_GE(index, 0);
        List(1002)->setCurrentIndex(index);
        if (c.renamed)
            EXPECT_EQ(List(1002)->itemData(index, Qt::ToolTipRole).toString(),
                      U("ttyUSB0 — FT232R USB UART, 0403:6001, serial A10K3XYZ, port 1-2\n"
                        "by-id: usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0"));
        Button(1007)->click();
        ASSERT_TRUE(m_page->IsPortOpen());
        Box(1030)->setChecked(true);  // DTR, before the unplug
        ASSERT_TRUE(bridge.ToPort("AB"));
        ASSERT_TRUE(Shows(QStringLiteral("AB")));

        // Takes the link away; for the adapter its sysfs entry goes as well, as it would when
        // unplugged.
        bridge.Stop();
        if (c.renamed)
            platform::RemoveFakeUsbSerial(sources.sysfsRoot, sources.devRoot, adapter);
        const QString lost = U("\r\n串口已断开，等待重新连接：") + name + QStringLiteral("\r\n");
        ASSERT_TRUE(Shows(QStringLiteral("AB") + lost)) << Received().toStdString();
        // To the user the port stays open during the wait: the button still offers to close it,
        // and sends and line changes are accepted.
        EXPECT_TRUE(m_page->IsPortOpen());
        EXPECT_EQ(Button(1007)->text(), U("关闭串口"));
        SetSendText(QStringLiteral("QZ"), false);
        Button(1014)->click();  // waits for the port
        Box(1032)->setChecked(true);  // BREAK, during the gap
        EXPECT_TRUE(Box(1032)->isChecked());

        QString newName = name;
        if (c.renamed) {
            // Name and USB port change while the serial number and the by-id name stay, which
            // leaves those to recognise the adapter by.
            adapter.name = "ttyUSB1";
            adapter.port = "1-4";
            platform::AddFakeUsbSerial(sources.sysfsRoot, sources.devRoot, adapter);
            newName = QStringLiteral("ttyUSB1");
            ASSERT_TRUE(bridge.Start(QString::fromStdString(path("dev/ttyUSB1"))));
        } else {
            ASSERT_TRUE(bridge.Start());
        }
        const QString back = U("\r\n串口已重新连接：") + newName + QStringLiteral("\r\n");
        ASSERT_TRUE(Shows(back)) << Received().toStdString();
        // What was sent during the gap comes out after the reconnect, once.
        EXPECT_EQ(bridge.FromPort(3, 500), "QZ");
        // The lines as the user left them: DTR on, RTS off, break on.
        const auto changes = lines.Changes();
        // The last three records are the ones the reopening makes. RTS is among them although its
        // box was not touched, so all three lines are set again.
        ASSERT_GE(changes.size(), 3u);
        EXPECT_EQ(changes[changes.size() - 3], std::make_pair(static_cast<int>(TIOCM_DTR), true));
        EXPECT_EQ(changes[changes.size() - 2], std::make_pair(static_cast<int>(TIOCM_RTS), false));
        EXPECT_EQ(changes[changes.size() - 1], std::make_pair(-1, true));
        ASSERT_TRUE(bridge.ToPort("CD"));
        ASSERT_TRUE(Shows(back + QStringLiteral("CD")));
        // The message comes once for the gap, however long the waiting takes.
        EXPECT_EQ(Received().count(lost), 1);
        // AB and CD make 4; the messages the page adds to the area are not counted as received.
        EXPECT_EQ(m_page->Area()->Total(), 4) << "the counter goes on";
        ASSERT_TRUE(WaitUntil([&] { return uikit::GroupTitle(Control<QGroupBox>(1077)) == U("发送区：已发送2字节"); }))
            << uikit::GroupTitle(Control<QGroupBox>(1077)).toStdString();

        // A close ends a wait for good.
        bridge.Stop();
        // Names the port by its new name, so the second loss is told from the first in the adapter
        // case.
        ASSERT_TRUE(Shows(U("\r\n串口已断开，等待重新连接：") + newName + QStringLiteral("\r\n")));
        Button(1007)->click();
        EXPECT_FALSE(m_page->IsPortOpen());
        // The page is a fixture member and would outlive this pass's lines, bridge and folder, so
        // it is destroyed while they still exist.
        m_page.reset();
    }
}
