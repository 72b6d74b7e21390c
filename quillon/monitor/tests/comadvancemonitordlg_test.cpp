#include "comadvancemonitordlg.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolTip>
#include <QVBoxLayout>

#include "codepage.h"
#include "controls.h"
#include "eventloop.h"
#include "listctrlex.h"
#include "messagebox.h"
#include "queuedsource.h"
#include "sermondriver.h"
#include "vieweditdlg.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using monitor::testing::QueuedSource;
using monitor::testing::Record;
using platform::SermonInstallStep;
using platform::SermonRemoveStep;
using platform::SermonStatus;
using uikit::testing::WaitUntil;

constexpr std::uint32_t kContext = 0x2A000001;

// The service as the page sees it, answering as the test sets it up and noting each call.
struct DriverScript {
    bool deviceOpen = false;
    std::deque<bool> openResults;  // answers of OpenDevice while not open; empty: fails
    SermonInstallStep install = SermonInstallStep::Done;
    SermonRemoveStep remove = SermonRemoveStep::Done;
    SermonStatus start = SermonStatus::Ok;
    SermonStatus stop = SermonStatus::Ok;
    bool serviceAnswers = true;
    std::vector<std::string> calls;
    std::shared_ptr<QueuedSource::Shared> records = std::make_shared<QueuedSource::Shared>();
};

class ScriptedDriver : public monitor::SerMonDriver {
public:
    explicit ScriptedDriver(std::shared_ptr<DriverScript> script) : m_script(std::move(script)) {}

    bool OpenDevice() override {
        m_script->calls.push_back("OpenDevice");
        if (!m_script->deviceOpen && !m_script->openResults.empty()) {
            m_script->deviceOpen = m_script->openResults.front();
            m_script->openResults.pop_front();
        }
        return m_script->deviceOpen;
    }
    bool DeviceOpen() const override { return m_script->deviceOpen; }
    bool ServiceAnswers() const override { return m_script->serviceAnswers; }
    void CloseDevice() override {
        m_script->calls.push_back("CloseDevice");
        m_script->deviceOpen = false;
    }
    SermonInstallStep StartService() override {
        m_script->calls.push_back("StartService");
        return m_script->install;
    }
    SermonRemoveStep StopService() override {
        m_script->calls.push_back("StopService");
        return m_script->remove;
    }
    SermonStatus StartMonitor(const std::string& portName, std::uint32_t& context) override {
        m_script->calls.push_back("StartMonitor " + portName);
        context = kContext;
        return m_script->start;
    }
    SermonStatus StopMonitor(std::uint32_t context) override {
        m_script->calls.push_back("StopMonitor " + std::to_string(context));
        return m_script->stop;
    }
    std::unique_ptr<monitor::MonitorRecordSource> Records(std::uint32_t context) override {
        EXPECT_EQ(context, kContext);
        // Every run reads from the same queue, as a new connection to the service would.
        {
            std::lock_guard lock(m_script->records->mutex);
            m_script->records->stopped = false;
        }
        return std::make_unique<QueuedSource>(m_script->records);
    }

private:
    std::shared_ptr<DriverScript> m_script;
};

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

const std::string kStopCall = "StopMonitor " + std::to_string(kContext);

class MonitorPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_previousDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("sys")));
        for (const char* name : {"ttyB", "ttyA"}) {
            QFile port(m_dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(port.open(QIODevice::WriteOnly));
        }
        m_shell.setGeometry(120, 80, 500, 300);
        auto* layout = new QVBoxLayout(&m_shell);
        platform::SerialPortSources ports;
        ports.sysfsRoot = m_dir.filePath(QStringLiteral("sys")).toStdString();
        const QStringList extra{m_dir.filePath(QStringLiteral("ttyB")), m_dir.filePath(QStringLiteral("ttyA")),
                                m_dir.filePath(QStringLiteral("gone"))};
        ports.extraPorts = extra.join(QLatin1Char(':')).toStdString();
        m_page = new CComAdvanceMonitorDlg(&m_shell, std::make_unique<ScriptedDriver>(m_script), ports);
        layout->addWidget(m_page);
    }
    void TearDown() override {
        delete m_page;
        QDir::setCurrent(m_previousDir);
    }

    template <typename T> T* Control(int id) { return uikit::testing::Control<T>(*m_page, id); }
    QPushButton* Button(int id) { return Control<QPushButton>(id); }
    CListCtrlEx* List() { return m_page->List(); }
    std::vector<std::string> Row(int row) {
        std::vector<std::string> cells;
        for (int column = 0; column < 4; ++column)
            cells.push_back(List()->Text(row, column).toStdString());
        return cells;
    }
    std::string PortA() { return m_dir.filePath(QStringLiteral("ttyA")).toStdString(); }
    void StartWatching() {
        m_script->deviceOpen = true;
        Button(1007)->click();
        ASSERT_TRUE(m_page->Watching());
        m_script->calls.clear();
    }
    void Queue(std::vector<Record> records) {
        std::lock_guard lock(m_script->records->mutex);
        for (Record& record : records)
            m_script->records->records.push_back(std::move(record));
        m_script->records->changed.notify_all();
    }
    bool WaitForRows(int count) {
        return WaitUntil([&] { return List()->RowCount() >= count; });
    }
    bool Idle() {
        return Button(1007)->isEnabled() && Control<QComboBox>(1002)->isEnabled() && !Button(1012)->isEnabled();
    }

    QTemporaryDir m_dir;
    QString m_previousDir;
    uikit::MessageRecorder m_messages;
    std::shared_ptr<DriverScript> m_script = std::make_shared<DriverScript>();
    QDialog m_shell;
    CComAdvanceMonitorDlg* m_page = nullptr;
};

}  // namespace

TEST_F(MonitorPage, StartsIdleWithItsControlsTextsAndTips) {
    const std::pair<int, const char*> buttons[] = {{1007, "启动监视"}, {1012, "停止监视"}, {1013, "清空"},
                                                   {1014, "保存记录"}, {1021, "安装驱动"}, {1023, "卸载驱动"}};
    for (const auto& [id, caption] : buttons)
        EXPECT_EQ(Button(id)->text(), QString::fromUtf8(caption)) << id;
    EXPECT_EQ(Control<QCheckBox>(1010)->text(), QStringLiteral("Hex显示"));
    EXPECT_FALSE(Control<QCheckBox>(1010)->isChecked());
    EXPECT_TRUE(Idle());
    EXPECT_EQ(List()->columnWidth(3), 590);
    EXPECT_EQ(List()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("C/O/R/S"));

    QStringList labels;
    for (const QLabel* label : m_page->findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("串口：")));
    EXPECT_TRUE(labels.contains(
        QStringLiteral("注意：停止监视前务必关闭当前被监视的串口，否则容易引起蓝屏！[串口监视器只支持32位系统]")));

    const std::pair<int, const char*> tips[] = {
        {1002, "注意：这里显示的是没有被占用的串口"}, {1007, "注意：第一次启动监视，要首先点击[安装驱动]按钮"},
        {1012, "注意：停止监视前必须首先关闭被监视的串口"}, {1013, "清空串口监视所有的数据"},
        {1014, "输出所有数据记录到本地文件"}, {1021, "第一运行或驱动被卸载，必须安装驱动"},
        {1023, "卸载驱动"}, {1010, "监视到的数据以16进制数形式显示"}};
    for (const auto& [id, tip] : tips)
        EXPECT_EQ(Control<QWidget>(id)->toolTip(), QString::fromUtf8(tip)) << id;
    EXPECT_TRUE(m_script->calls.empty()) << "creating the page asks nothing of the service";
}

TEST_F(MonitorPage, ListsTheFreePortsThatExistSorted) {
    auto* ports = Control<QComboBox>(1002);
    ASSERT_EQ(ports->count(), 2);
    EXPECT_EQ(ports->itemText(0).toStdString(), PortA());
    EXPECT_EQ(ports->currentIndex(), 0);
    // Each item tells which port it is, as the other port lists do; its tip follows it in the sort.
    for (int i = 0; i < ports->count(); ++i)
        EXPECT_TRUE(ports->itemData(i, Qt::ToolTipRole).toString().contains(ports->itemText(i)))
            << ports->itemData(i, Qt::ToolTipRole).toString().toStdString();
}

TEST_F(MonitorPage, InstallReportsTheStepThatFailed) {
    struct Case {
        const char* what;
        bool deviceOpen;
        SermonInstallStep install;
        std::deque<bool> opens;
        std::vector<std::string> calls;
        const char* message;  // null: none
    };
    const Case cases[] = {
        {"already connected", true, SermonInstallStep::Done, {}, {}, nullptr},
        {"no privilege", false, SermonInstallStep::NoPrivilege, {}, {"StartService"}, "驱动缺失，请点击[安装驱动]按钮！"},
        {"no program", false, SermonInstallStep::NoProgram, {}, {"StartService"}, "创建服务失败！"},
        {"start failed", false, SermonInstallStep::StartFailed, {}, {"StartService"},
         "启动服务失败，可能找不到正确的驱动文件[A]！"},
        {"not reachable", false, SermonInstallStep::NotReachable, {}, {"StartService", "StopService"},
         "启动服务失败，可能找不到正确的驱动文件[B]！"},
        {"connect failed", false, SermonInstallStep::Done, {false}, {"StartService", "OpenDevice", "StopService"},
         "启动服务失败，可能找不到正确的驱动文件[B]！"},
        {"installed", false, SermonInstallStep::Done, {true}, {"StartService", "OpenDevice"}, "安装驱动成功！"},
    };
    for (const Case& c : cases) {
        m_script->deviceOpen = c.deviceOpen;
        m_script->install = c.install;
        m_script->openResults = c.opens;
        m_script->calls.clear();
        m_messages.Clear();
        Button(1021)->click();
        EXPECT_EQ(m_script->calls, c.calls) << c.what;
        EXPECT_EQ(m_messages.Texts(), c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{}) << c.what;
    }
}

TEST_F(MonitorPage, RemoveStopsTheServiceAndSaysHowItWent) {
    struct Case {
        const char* what;
        bool deviceOpen;
        SermonRemoveStep remove;
        std::vector<std::string> calls;
        const char* message;
    };
    const Case cases[] = {
        {"never installed", false, SermonRemoveStep::Done, {}, nullptr},
        {"no privilege", true, SermonRemoveStep::NoPrivilege, {"CloseDevice", "StopService"}, nullptr},
        {"not running", true, SermonRemoveStep::NotRunning, {"CloseDevice", "StopService"}, "错误：卸载驱动失败！"},
        {"still running", true, SermonRemoveStep::StopFailed, {"CloseDevice", "StopService"}, "错误：卸载驱动失败！"},
        {"removed", true, SermonRemoveStep::Done, {"CloseDevice", "StopService"}, "卸载驱动成功！"},
    };
    for (const Case& c : cases) {
        m_script->deviceOpen = c.deviceOpen;
        m_script->remove = c.remove;
        m_script->calls.clear();
        m_messages.Clear();
        Button(1023)->click();
        EXPECT_EQ(m_script->calls, c.calls) << c.what;
        EXPECT_EQ(m_messages.Texts(), c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{}) << c.what;
        EXPECT_FALSE(m_script->deviceOpen) << c.what;
    }
}

TEST_F(MonitorPage, StartThatFailsLeavesThePageIdle) {
    struct Case {
        const char* what;
        SermonInstallStep install;
        std::deque<bool> opens;
        SermonStatus start;
        const char* message;
    };
    const Case cases[] = {
        {"no privilege", SermonInstallStep::NoPrivilege, {false}, SermonStatus::Ok,
         "串口高级监视器安装驱动失败，可能当前系统不是管理员权限或者之前驱动卸载失败！"},
        {"not installed", SermonInstallStep::NoProgram, {false}, SermonStatus::Ok,
         "检测到当前系统没有安装驱动，请点击[安装驱动]按钮！"},
        {"start failed", SermonInstallStep::StartFailed, {false}, SermonStatus::Ok,
         "发生未知错误，驱动程序异常，尝试重启系统！"},
        {"not reachable", SermonInstallStep::NotReachable, {false}, SermonStatus::Ok, "发生未知错误，访问驱动程序失败！"},
        {"connect failed", SermonInstallStep::Done, {false, false}, SermonStatus::Ok, "发生未知错误，访问驱动程序失败！"},
        {"port busy", SermonInstallStep::Done, {true}, SermonStatus::PortBusy, "启动监视失败，当前串口可能被占用！"},
        {"port refused", SermonInstallStep::Done, {false, true}, SermonStatus::UnknownPort,
         "启动监视失败，当前串口可能被占用！"},
    };
    for (const Case& c : cases) {
        m_script->deviceOpen = false;
        m_script->install = c.install;
        m_script->openResults = c.opens;
        m_script->start = c.start;
        m_messages.Clear();
        Button(1007)->click();
        EXPECT_EQ(m_messages.Texts(), QStringList{QString::fromUtf8(c.message)}) << c.what;
        EXPECT_FALSE(m_page->Watching()) << c.what;
        EXPECT_TRUE(Idle()) << c.what;
        EXPECT_EQ(m_page->Preview(), nullptr) << c.what;
    }
}

TEST_F(MonitorPage, StartWatchesTheSelectedPortAndDocksThePreviewOnce) {
    m_shell.show();
    m_script->openResults = {false, true};  // the service is started first, as after a reboot
    Button(1007)->click();
    EXPECT_TRUE(m_messages.Texts().isEmpty()) << m_messages.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_script->calls, (std::vector<std::string>{"OpenDevice", "StartService", "OpenDevice",
                                                         "StartMonitor " + PortA()}));
    EXPECT_TRUE(m_page->Watching());
    EXPECT_FALSE(Button(1007)->isEnabled());
    EXPECT_FALSE(Control<QComboBox>(1002)->isEnabled());
    EXPECT_TRUE(Button(1012)->isEnabled());

    CViewEditDlg* preview = m_page->Preview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("串口监视数据预览"));
    EXPECT_TRUE(preview->isVisible());
    EXPECT_FALSE(preview->isModal());
    const QSize size = preview->size();
    const QRect shell = m_shell.frameGeometry();
    EXPECT_EQ(preview->frameGeometry().topLeft(), QPoint(shell.right() + 1, shell.top()));

    m_shell.move(300, 200);
    m_page->DockPreview();
    EXPECT_EQ(preview->frameGeometry().topLeft(), QPoint(m_shell.frameGeometry().right() + 1, m_shell.frameGeometry().top()));
    EXPECT_EQ(preview->size(), size) << "keeps its own size";

    preview->hide();
    Button(1012)->click();
    EXPECT_TRUE(Idle());
    Button(1007)->click();
    EXPECT_EQ(m_page->Preview(), preview) << "created at the first start only";
    EXPECT_TRUE(preview->isVisible()) << "shown at every start";
}

TEST_F(MonitorPage, RowsShowTheWatchedTrafficInOrder) {
    StartWatching();
    Control<QCheckBox>(1010)->setChecked(true);
    // (Records within one period making one row is the tasks' own test: here a delivery may fall between.)
    Queue({{2, {0x41, 0x42, 0x43}}, {0, {}}, {1, Text("abcde")}, {3, {}}});
    ASSERT_TRUE(WaitForRows(4));
    EXPECT_EQ(Row(0), (std::vector<std::string>{"0000", "S", "0003", "ASC: 41 42 43 "}));
    EXPECT_EQ(Row(1), (std::vector<std::string>{"0001", "O", " - ", " - "}));
    EXPECT_EQ(Row(2), (std::vector<std::string>{"0002", "R", "0005", "ASC: 61 62 63 64 65 "}));
    EXPECT_EQ(Row(3), (std::vector<std::string>{"0003", "C", " - ", " - "}));

    Control<QCheckBox>(1010)->setChecked(false);
    Queue({{2, Text("AT")}});
    ASSERT_TRUE(WaitForRows(5));
    EXPECT_EQ(Row(4), (std::vector<std::string>{"0004", "S", "0002", "CHR: AT"})) << "the hex box affects new rows";

    Button(1013)->click();
    EXPECT_EQ(List()->RowCount(), 0);
    Queue({{1, Text("z")}});
    ASSERT_TRUE(WaitForRows(1));
    EXPECT_EQ(Row(0), (std::vector<std::string>{"0000", "R", "0001", "CHR: z"})) << "numbered from 0 after 清空";
}

TEST_F(MonitorPage, StopIsRefusedWhileTheWatchedPortIsOpen) {
    StartWatching();
    Queue({{0, {}}});
    ASSERT_TRUE(WaitForRows(1));
    EXPECT_TRUE(m_page->PortOpen());
    Button(1012)->click();
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("检测到被监视的串口没有关闭！")});
    EXPECT_TRUE(m_script->calls.empty()) << "nothing is asked of the service";
    EXPECT_TRUE(m_page->Watching());

    Queue({{3, {}}});
    ASSERT_TRUE(WaitForRows(2));
    EXPECT_FALSE(m_page->PortOpen());
    m_messages.Clear();
    Button(1012)->click();
    EXPECT_TRUE(m_messages.Texts().isEmpty());
    EXPECT_EQ(m_script->calls, std::vector<std::string>{kStopCall});
    EXPECT_FALSE(m_page->Watching());
    EXPECT_TRUE(Idle());
}

TEST_F(MonitorPage, StopTheServiceRefusesKeepsTheButtonsAsTheyAre) {
    StartWatching();
    m_script->stop = SermonStatus::PortOpen;
    Button(1012)->click();
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("发生未知错误！")});
    EXPECT_FALSE(m_page->Watching());
    EXPECT_TRUE(Button(1012)->isEnabled());
    EXPECT_FALSE(Button(1007)->isEnabled());
    // The monitor task still reads.
    Queue({{2, Text("still")}});
    EXPECT_TRUE(WaitForRows(1));
}

TEST_F(MonitorPage, ReceivedBytesBeforeTheStopAreShown) {
    StartWatching();
    Queue({{1, Text("last")}});
    {
        std::unique_lock lock(m_script->records->mutex);
        m_script->records->changed.wait(lock, [&] { return m_script->records->records.empty(); });
    }
    Button(1012)->click();
    ASSERT_TRUE(WaitForRows(1));
    EXPECT_EQ(Row(0), (std::vector<std::string>{"0000", "R", "0004", "CHR: last"}));
}

TEST_F(MonitorPage, MonitorTaskErrorIsReportedAndThePageKeepsWatching) {
    StartWatching();
    Queue({{2, {}, monitor::MonitorRecordSource::Result::Failed}});
    ASSERT_TRUE(WaitUntil([&] { return !m_messages.Texts().isEmpty(); }));
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("串口监视线程出现错误！")});
    EXPECT_TRUE(m_page->Watching());
    EXPECT_TRUE(Button(1012)->isEnabled());
    Button(1012)->click();
    EXPECT_TRUE(Idle());
}

TEST_F(MonitorPage, AfterTheServiceHasGoneThePageIsIdleAndCanStartAgain) {
    StartWatching();
    Queue({{0, {}}});  // the watched program has the port open
    ASSERT_TRUE(WaitUntil([&] { return m_page->PortOpen(); }));
    m_script->serviceAnswers = false;
    Queue({{2, {}, monitor::MonitorRecordSource::Result::Failed}});
    ASSERT_TRUE(WaitUntil([&] { return !m_messages.Texts().isEmpty(); }));
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("串口监视线程出现错误！")});
    EXPECT_FALSE(m_page->Watching());
    EXPECT_FALSE(m_page->PortOpen());
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(m_script->deviceOpen) << "the next start connects anew";
    // The service is back: install and start as the first time.
    m_script->serviceAnswers = true;
    m_script->install = SermonInstallStep::Done;
    m_script->openResults = {true};
    m_messages.Clear();
    m_script->calls.clear();
    Button(1007)->click();
    EXPECT_TRUE(m_page->Watching());
    EXPECT_TRUE(m_messages.Texts().isEmpty()) << m_messages.Texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_script->calls, (std::vector<std::string>{"OpenDevice", "StartMonitor " + PortA()}));
}

TEST_F(MonitorPage, ClickedRowIsPreviewedUpToItsLimit) {
    StartWatching();
    Control<QCheckBox>(1010)->setChecked(true);
    Queue({{2, Bytes(1000, 0x5A)}, {2, Text("A")}});
    ASSERT_TRUE(WaitForRows(2));
    const QString longText = List()->Text(0, 3);
    ASSERT_EQ(longText.size(), 5 + 3 * 1000);
    const auto click = [&](int row) { emit List()->clicked(List()->model()->index(row, 0)); };
    click(0);
    EXPECT_EQ(m_page->Preview()->PreviewText(), longText.left(2047));
    click(1);
    EXPECT_EQ(m_page->Preview()->PreviewText(), QStringLiteral("ASC: 41 "));
    // Chosen without a click (keys, accessibility bus): the current row changes.
    List()->setCurrentIndex(List()->model()->index(0, 0));
    EXPECT_EQ(m_page->Preview()->PreviewText(), longText.left(2047));
}

TEST_F(MonitorPage, SavesTheRecordFileWithItsMessage) {
    StartWatching();
    Queue({{2, Text("ABC")}});
    ASSERT_TRUE(WaitForRows(1));
    Button(1014)->click();
    EXPECT_EQ(m_messages.Texts(),
              QStringList{QStringLiteral("保存串口高级监视器数据记录成功,并保存在该软件的当前目录！")});
    QFile file(m_dir.filePath(QStringLiteral("串口高级监视器.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = platform::DecodeText(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("ASC:当前数据为ASCII码") + QString(44, QLatin1Char(' ')) +
                              QStringLiteral("\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("0000") + QString(11, QLatin1Char(' ')) + QStringLiteral("S")));
}

TEST_F(MonitorPage, EnterPressesNothing) {
    auto* shellButton = new QPushButton(QStringLiteral("default"), &m_shell);
    shellButton->setDefault(true);
    bool pressed = false;
    QObject::connect(shellButton, &QPushButton::clicked, [&] { pressed = true; });
    m_shell.show();  // a dialog presses only a default button that is visible
    m_script->deviceOpen = true;
    for (QWidget* target : {static_cast<QWidget*>(Button(1007)), static_cast<QWidget*>(m_page)}) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
    }
    EXPECT_FALSE(pressed);
    EXPECT_FALSE(m_page->Watching());
}

TEST_F(MonitorPage, DestroyedWhileWatchingAnOpenPortWarnsAndStops) {
    StartWatching();
    Queue({{0, {}}});
    ASSERT_TRUE(WaitForRows(1));
    delete m_page;
    m_page = nullptr;
    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("请关闭被监视的串口，然后点击确定退出！")});
    EXPECT_EQ(m_script->calls, std::vector<std::string>{kStopCall});
}
