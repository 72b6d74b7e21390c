#include "moresenddialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include "controls.h"
#include "fitcheck.h"
#include "listctrlex.h"
#include "messagebox.h"
#include "portmonitordialog.h"
#include "softsettings.h"

namespace {

QString U(const char* text) {
    return QString::fromUtf8(text);
}

// Row edits, Hex boxes and send buttons by control id, top to bottom.
const int kEditIds[] = {1008, 1009, 1015, 1016, 1017, 1019, 1020, 1050};
const int kHexIds[] = {1010, 1011, 1028, 1029, 1030, 1031, 1032, 1033};
const int kButtonIds[] = {1007, 1012, 1013, 1014, 1021, 1023, 1034, 1038};

using uikit::testing::Control;

// What a page's send operation was given.
struct SendLog {
    struct Send {
        int target;
        QByteArray bytes;
    };
    MoreSendOperation Operation(int target) {
        return [this, target](const std::uint8_t* bytes, std::size_t count) -> qint64 {
            sends.push_back({target, QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count))});
            return static_cast<qint64>(count);
        };
    }
    std::vector<Send> sends;
};

// Every test gets its own settings store.
class MoreSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_config.isValid());
        m_oldConfigHome = qgetenv("XDG_CONFIG_HOME");
        m_hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }
    void TearDown() override {
        if (m_hadConfigHome)
            qputenv("XDG_CONFIG_HOME", m_oldConfigHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    std::unique_ptr<CMoreSendDialog> Window(MoreSendKind kind, const char* title = "串口多项发送",
                                            bool twoTargets = false) {
        return std::make_unique<CMoreSendDialog>(
            MoreSendSetup{U(title), kind, log.Operation(1), twoTargets ? log.Operation(2) : MoreSendOperation{}, {}});
    }
    static void SetRow(const CMoreSendDialog& window, int row, const QString& text, bool hex = false) {
        Control<QLineEdit>(window, kEditIds[row])->setText(text);
        Control<QCheckBox>(window, kHexIds[row])->setChecked(hex);
    }
    static void Click(const CMoreSendDialog& window, int id) { Control<QPushButton>(window, id)->click(); }

    QTemporaryDir m_config;
    QByteArray m_oldConfigHome;
    bool m_hadConfigHome = false;
    SendLog log;
};

struct KindCase {
    MoreSendKind kind;
    const char* title;
    const char* label1;
    const char* label2;
    bool choosable;
};

class MoreSendStartUp : public MoreSendTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(MoreSendStartUp, ShowsTitleTargetsAndInterval) {
    const KindCase& c = GetParam();
    auto window = Window(c.kind, c.title);
    EXPECT_EQ(window->windowTitle(), U(c.title));
    EXPECT_EQ(Control<QRadioButton>(*window, 1058)->text(), U(c.label1));
    EXPECT_EQ(Control<QRadioButton>(*window, 1059)->text(), U(c.label2));
    EXPECT_EQ(Control<QRadioButton>(*window, 1058)->isEnabled(), c.choosable);
    EXPECT_EQ(Control<QRadioButton>(*window, 1059)->isEnabled(), c.choosable);
    EXPECT_TRUE(Control<QRadioButton>(*window, 1058)->isChecked());
    EXPECT_EQ(window->SelectedTarget(), 1);
    EXPECT_EQ(Control<QLineEdit>(*window, 1055)->text(), QStringLiteral("1000"));
    EXPECT_EQ(Control<QLineEdit>(*window, 1055)->maxLength(), 5);
    EXPECT_EQ(Control<QPushButton>(*window, 1049)->text(), U("循环发送"));
    for (int row = 0; row < CMoreSendDialog::kRows; ++row)
        EXPECT_EQ(Control<QPushButton>(*window, kButtonIds[row])->text(), U("发送"));

    // At its own size and on both screens its texts fit, and the rows start at the top below
    // their "Hex" heading: no empty band above them.
    const QString name = QStringLiteral("quillon-moresend%1").arg(static_cast<int>(c.kind));
    for (const QSize size : {window->sizeHint(), uikit::testing::kSmallScreen, uikit::testing::kLargeScreen}) {
        uikit::testing::ExpectTextsFit(*window, size, name);
        const QWidget* firstRow = Control<QLineEdit>(*window, kEditIds[0]);
        EXPECT_LT(firstRow->mapTo(window.get(), QPoint()).y(), 3 * firstRow->height())
            << size.width() << "x" << size.height();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MoreSendStartUp,
                         ::testing::Values(KindCase{MoreSendKind::Serial, "串口多项发送", "", "", false},
                                           KindCase{MoreSendKind::UsbEndpoints, "USB多项发送", "端点1", "端点2", true},
                                           KindCase{MoreSendKind::UsbHid, "USB多项发送", "", "", false},
                                           KindCase{MoreSendKind::Network, "网络多项发送", "TCP", "UDP", true},
                                           KindCase{MoreSendKind::Server, "服务器网络多项发送", "", "", false}),
                         [](const ::testing::TestParamInfo<KindCase>& info) {
                             return "Kind" + std::to_string(static_cast<int>(info.param.kind));
                         });

struct RowCase {
    const char* name;
    QString text;
    bool hex;
    QByteArray bytes;
};

class MoreSendRow : public MoreSendTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(MoreSendRow, SendsTheRowsBytes) {
    const RowCase& c = GetParam();
    auto window = Window(MoreSendKind::Serial);
    SetRow(*window, 3, c.text, c.hex);

    Click(*window, kButtonIds[3]);

    ASSERT_EQ(log.sends.size(), 1u);
    EXPECT_EQ(log.sends[0].bytes.toHex(' '), c.bytes.toHex(' '));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MoreSendRow,
    ::testing::Values(RowCase{"HexPairs", QStringLiteral("12 34"), true, QByteArray::fromHex("1234")},
                      // 0x12 is no hexadecimal pair: the operation still gets the row, with 0 bytes.
                      RowCase{"HexPrefix", QStringLiteral("0x12"), true, QByteArray()},
                      RowCase{"Text", QStringLiteral("0x12"), false, QByteArrayLiteral("0x12")},
                      RowCase{"Gbk", U("中A"), false, QByteArray::fromHex("d6d041")},
                      RowCase{"LongHex", QStringLiteral("ab").repeated(600), true, QByteArray(512, '\xab')},
                      RowCase{"LongText", QStringLiteral("a").repeated(600), false, QByteArray(512, 'a')},
                      // A character that would not fit whole stays out.
                      RowCase{"LongGbk", QStringLiteral("a") + U("中").repeated(300), false,
                              QByteArray("a") + QByteArray::fromHex("d6d0").repeated(255)}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

TEST_F(MoreSendTest, EmptyRowSendsNothing) {
    auto window = Window(MoreSendKind::Serial);
    SetRow(*window, 0, {}, true);
    Click(*window, kButtonIds[0]);
    EXPECT_TRUE(log.sends.empty());
}

TEST_F(MoreSendTest, TargetChoiceSelectsTheOperation) {
    auto network = Window(MoreSendKind::Network, "网络多项发送", true);
    SetRow(*network, 0, QStringLiteral("x"));
    Click(*network, 1007);
    Control<QRadioButton>(*network, 1059)->click();
    Click(*network, 1007);
    Control<QRadioButton>(*network, 1058)->setChecked(true);  // as a script or accessibility tool selects it
    Click(*network, 1007);

    auto serial = Window(MoreSendKind::Serial);
    SetRow(*serial, 0, QStringLiteral("y"));
    serial->OnTarget2();  // a single-target window sends through the same operation either way
    Click(*serial, 1007);

    std::vector<int> targets;
    for (const auto& send : log.sends)
        targets.push_back(send.target);
    EXPECT_EQ(targets, (std::vector<int>{1, 2, 1, 1}));
}

TEST_F(MoreSendTest, CyclicModeSendsFilledRowsInTurn) {
    auto window = Window(MoreSendKind::Serial);
    SetRow(*window, 0, QStringLiteral("A"));
    SetRow(*window, 2, QStringLiteral("C"));
    Control<QLineEdit>(*window, 1055)->setText(QStringLiteral("100"));

    Click(*window, 1049);
    EXPECT_EQ(window->CyclicInterval(), 100);
    EXPECT_EQ(Control<QPushButton>(*window, 1049)->text(), U("停止"));
    EXPECT_FALSE(Control<QLineEdit>(*window, 1055)->isEnabled());

    std::vector<QByteArray> perTick;
    for (int tick = 0; tick < 16; ++tick) {
        const std::size_t before = log.sends.size();
        window->OnTimer(CMoreSendDialog::kCyclicTimer);
        perTick.push_back(log.sends.size() > before ? log.sends.back().bytes : QByteArray("-"));
        for (int row = 0; row < CMoreSendDialog::kRows; ++row)
            EXPECT_EQ(Control<QLineEdit>(*window, kEditIds[row])->isEnabled(), row != tick % 8) << tick;
    }
    // Each filled row goes out every eighth tick: every 800 ms at 100 ms.
    EXPECT_EQ(perTick, (std::vector<QByteArray>{"A", "-", "C", "-", "-", "-", "-", "-", "A", "-", "C", "-", "-", "-",
                                                "-", "-"}));

    Click(*window, 1049);
    EXPECT_EQ(window->CyclicInterval(), -1);
    EXPECT_EQ(Control<QPushButton>(*window, 1049)->text(), U("循环发送"));
    EXPECT_TRUE(Control<QLineEdit>(*window, 1055)->isEnabled());
    for (int id : kEditIds)
        EXPECT_TRUE(Control<QLineEdit>(*window, id)->isEnabled());

    // A new start begins again with row 0.
    Click(*window, 1049);
    window->OnTimer(CMoreSendDialog::kCyclicTimer);
    EXPECT_EQ(log.sends.back().bytes, QByteArray("A"));
}

TEST_F(MoreSendTest, CyclicModeWithoutANumberRunsAtOneSecond) {
    for (const QString& text : {QString(), QStringLiteral("abc"), QStringLiteral("0")}) {
        auto window = Window(MoreSendKind::Serial);
        Control<QLineEdit>(*window, 1055)->setText(text);
        Click(*window, 1049);
        EXPECT_EQ(window->CyclicInterval(), 1000) << text.toStdString();
        EXPECT_EQ(Control<QLineEdit>(*window, 1055)->text(), QStringLiteral("1000"));
    }
}

TEST_F(MoreSendTest, TwoWindowsCycleIndependently) {
    auto serial = Window(MoreSendKind::Serial);
    auto network = Window(MoreSendKind::Network, "网络多项发送", true);
    SetRow(*serial, 0, QStringLiteral("S"));
    SetRow(*network, 1, QStringLiteral("N"));
    Control<QLineEdit>(*network, 1055)->setText(QStringLiteral("300"));
    Click(*serial, 1049);
    Click(*network, 1049);

    serial->OnTimer(CMoreSendDialog::kCyclicTimer);
    network->OnTimer(CMoreSendDialog::kCyclicTimer);
    network->OnTimer(CMoreSendDialog::kCyclicTimer);
    Click(*serial, 1049);

    EXPECT_EQ(serial->CyclicInterval(), -1);
    EXPECT_EQ(network->CyclicInterval(), 300);
    EXPECT_EQ(network->CyclicRow(), 2);
    ASSERT_EQ(log.sends.size(), 2u);
    EXPECT_EQ(log.sends[0].bytes, QByteArray("S"));
    EXPECT_EQ(log.sends[1].bytes, QByteArray("N"));
}

// A monitor window as the pages open it, watching.
std::unique_ptr<CPortMonitorDialog> Monitor(const char* title) {
    auto monitor = std::make_unique<CPortMonitorDialog>(QStringLiteral("ttyUSB0"), U(title));
    monitor->OnStartMonitor();
    return monitor;
}

TEST_F(MoreSendTest, RowsReachTheMonitorWindowFoundByTitle) {
    auto pseudo = Monitor("伪串口监视器");
    auto serial = Window(MoreSendKind::Serial);
    SetRow(*serial, 0, QStringLiteral("41 42"), true);
    Click(*serial, 1007);

    ASSERT_EQ(pseudo->List()->RowCount(), 1);
    EXPECT_EQ(pseudo->List()->Text(0, 1), QStringLiteral("S"));
    EXPECT_EQ(log.sends.size(), 1u);

    // A closed (hidden) monitor window is still found, as long as it exists.
    pseudo->hide();
    Click(*serial, 1007);
    EXPECT_EQ(pseudo->List()->RowCount(), 2);
    pseudo.reset();
    Click(*serial, 1007);
    EXPECT_EQ(log.sends.size(), 3u);
}

TEST_F(MoreSendTest, NetworkRowsGoToTheSelectedProtocolsMonitor) {
    auto tcp = Monitor("TCP监视器");
    auto udp = Monitor("UDP监视器");
    auto network = Window(MoreSendKind::Network, "网络多项发送", true);
    SetRow(*network, 0, QStringLiteral("x"));

    Control<QRadioButton>(*network, 1059)->click();
    Click(*network, 1007);
    EXPECT_EQ(tcp->List()->RowCount(), 0);
    EXPECT_EQ(udp->List()->RowCount(), 1);

    Control<QRadioButton>(*network, 1058)->click();
    Click(*network, 1007);
    EXPECT_EQ(tcp->List()->RowCount(), 1);
    EXPECT_EQ(udp->List()->RowCount(), 1);
}

TEST_F(MoreSendTest, OtherKindsLookUpTheirOwnMonitorsOnly) {
    auto pseudo = Monitor("伪串口监视器");
    auto hid = Monitor("HID_USB_EP2监视器");
    auto ep2 = Monitor("CH37x_USB_EP2监视器");

    for (MoreSendKind kind : {MoreSendKind::Server, MoreSendKind::UsbHid}) {
        auto window = Window(kind, "x");
        SetRow(*window, 0, QStringLiteral("x"));
        Click(*window, 1007);
    }
    auto endpoints = Window(MoreSendKind::UsbEndpoints, "USB多项发送", true);
    SetRow(*endpoints, 0, QStringLiteral("x"));
    Click(*endpoints, 1007);  // endpoint 1: no such monitor open
    Control<QRadioButton>(*endpoints, 1059)->click();
    Click(*endpoints, 1007);

    EXPECT_EQ(pseudo->List()->RowCount(), 0);
    EXPECT_EQ(hid->List()->RowCount(), 1);
    EXPECT_EQ(ep2->List()->RowCount(), 1);
    EXPECT_EQ(log.sends.size(), 4u);
}

TEST_F(MoreSendTest, SavedRowsLoadIntoAnotherWindowOfTheSameStore) {
    uikit::MessageRecorder messages;
    auto serial = Window(MoreSendKind::Serial);
    for (int row = 0; row < CMoreSendDialog::kRows; ++row)
        SetRow(*serial, row, row == 5 ? QString() : U("行%1 AA").arg(row), row % 2 == 1);
    Click(*serial, 1051);
    EXPECT_EQ(messages.Texts(), QStringList{U("保存数据成功！")});

    quillon::MoreSendSettings stored;
    ASSERT_EQ(quillon::LoadSettings(stored), quillon::SettingsStatus::Ok);
    EXPECT_EQ(stored.rows[0], U("行0 AA"));
    EXPECT_EQ(stored.rows[5], QString());

    auto again = Window(MoreSendKind::Serial);
    SetRow(*again, 5, QStringLiteral("old"), true);
    messages.Clear();
    Click(*again, 1052);
    EXPECT_TRUE(messages.Texts().isEmpty());
    for (int row = 0; row < CMoreSendDialog::kRows; ++row)
        EXPECT_EQ(Control<QLineEdit>(*again, kEditIds[row])->text(), stored.rows[static_cast<std::size_t>(row)]);
    // Only the texts are stored; the Hex boxes stay as they were.
    EXPECT_TRUE(Control<QCheckBox>(*again, kHexIds[5])->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(*again, kHexIds[1])->isChecked());
}

TEST_F(MoreSendTest, UsbKindsShareTheirRowsAndOtherPagesKeepTheirOwn) {
    uikit::MessageRecorder messages;
    auto endpoints = Window(MoreSendKind::UsbEndpoints, "USB多项发送", true);
    SetRow(*endpoints, 0, QStringLiteral("usb"));
    Click(*endpoints, 1051);

    auto hid = Window(MoreSendKind::UsbHid, "USB多项发送");
    Click(*hid, 1052);
    EXPECT_EQ(Control<QLineEdit>(*hid, 1008)->text(), QStringLiteral("usb"));

    // Nothing stored for the network page: the load fails and the rows become empty.
    auto network = Window(MoreSendKind::Network, "网络多项发送", true);
    SetRow(*network, 0, QStringLiteral("typed"));
    messages.Clear();
    Click(*network, 1052);
    EXPECT_EQ(messages.Texts(), QStringList{U("载入数据失败！")});
    EXPECT_EQ(Control<QLineEdit>(*network, 1008)->text(), QString());
}

TEST_F(MoreSendTest, SaveIntoAStoreThatCannotBeCreatedReportsFailure) {
    QFile blocker(m_config.filePath(QStringLiteral("plain-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker.fileName()));  // a file where a folder must be
    uikit::MessageRecorder messages;
    auto window = Window(MoreSendKind::Server, "服务器网络多项发送");
    SetRow(*window, 0, QStringLiteral("x"));
    Click(*window, 1051);
    EXPECT_EQ(messages.Texts(), QStringList{U("保存数据失败！")});
}

TEST_F(MoreSendTest, PageOpensItsWindowOnceAndClosingOnlyHidesIt) {
    QWidget page;
    QPointer<CMoreSendDialog> window;
    const MoreSendSetup setup{U("串口多项发送"), MoreSendKind::Serial, log.Operation(1), {}, {}};

    CMoreSendDialog* first = OpenMultiSend(window, &page, setup);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->parentWidget(), &page);
    first->close();
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(OpenMultiSend(window, &page, setup), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(page.findChildren<CMoreSendDialog*>().size(), 1);
}

}  // namespace
