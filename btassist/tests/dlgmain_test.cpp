/*
 * Drives the main window as a user would, by pressing numbered buttons and answering dialogs, then
 * checks list cells, recorded messages and the properties and calls seen by the mock bluetoothd.
 * The usual path is Enumerate, select a radio, Search, select a remote device, then a command.
 * Answers to modal dialogs have to be queued with OnNextDialog before the click that opens them,
 * because the click returns only after the dialog closes. Bus effects arrive later and are waited
 * for. One test runs without the fixture, on a connection that reaches no bus.
 */
#include "dlgmain.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDBusObjectPath>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include "assistantfixture.h"
#include "bluetoothagent.h"
#include "dlgpair.h"
#include "dlgproperties.h"
#include "dlgselectdevices.h"
#include "dlgscan.h"
#include "dlgvisible.h"
#include "fitcheck.h"
#include "plaintextcheck.h"

using platform::testing::BluezMockBus;

namespace {

const QString kAdapter = QStringLiteral("org.bluez.Adapter1");
const QString kDevice = QStringLiteral("org.bluez.Device1");
const QString kAgentPath = QString::fromLatin1(platform::BluetoothAgent::kPath);

template <typename T = QWidget>
T* In(QWidget* dialog, int id) {
    // The id must exist with type T: findChild gives null otherwise, and the callers use the
    // result at once.
    return dialog->findChild<T*>(QStringLiteral("id%1").arg(id));
}

void Press(QWidget* dialog, int id) {
    // In the dialogs, id 1 accepts and id 2 rejects.
    In<QPushButton>(dialog, id)->click();
}

// The search dialog set to the device search with the given time and no unknown devices when asked.
std::function<void(QDialog*)> FindDevices(int multiplier, bool unknown = true, bool inquiry = true) {
    // Captures by value, because the returned function runs from a timer after FindDevices itself
    // has returned.
    return [=](QDialog* d) {
        In<QRadioButton>(d, 1012)->setChecked(true);
        // The multiplier sets how long an inquiry lasts: 1 asks for 1280 ms, which keeps the tests
        // short.
        In<QSpinBox>(d, 1026)->setValue(multiplier);
        In<QCheckBox>(d, 1017)->setChecked(unknown);
        In<QCheckBox>(d, 1019)->setChecked(inquiry);
        Press(d, 1);
    };
}

}  // namespace

TEST_F(AssistantWindow, EnumerationListsEveryRadioWithItsCells) {
    // Written in upper case here and expected in lower case in the cell, so the row also shows
    // that addresses are reformatted.
    ASSERT_TRUE(m_mock.UpdateProperties(m_radio, kAdapter, {{QStringLiteral("Address"), QStringLiteral("00:1A:7D:DA:71:13")}}));
    const QString second = m_mock.AddAdapter(QStringLiteral("hci1"), QStringLiteral("dongle"));
    // Only the second radio gets a manufacturer and a version. The first has neither, and its two
    // cells are expected empty rather than zero.
    ASSERT_TRUE(m_mock.AddProperty(second, kAdapter, QStringLiteral("Manufacturer"), QVariant::fromValue(quint16(10))));
    ASSERT_TRUE(m_mock.AddProperty(second, kAdapter, QStringLiteral("Version"), QVariant::fromValue(quint8(9))));
    // A radio without power takes no connections, hence the × in the third column of its row.
    ASSERT_TRUE(m_mock.UpdateProperties(second, kAdapter, {{QStringLiteral("Powered"), false}}));
    Enumerate();

    const QStringList header{QStringLiteral("名称"), QStringLiteral("地址"), QStringLiteral("可连接"), QStringLiteral("可见"),
                             QStringLiteral("制造商"), QStringLiteral("类型"), QStringLiteral("版本")};
    ASSERT_EQ(Radios()->columnCount(), header.size());
    for (int c = 0; c < header.size(); ++c)
        EXPECT_EQ(Radios()->headerItem()->text(c), header[c]);
    const QStringList rows[] = {
        {QStringLiteral("bench-pc"), QStringLiteral("00:1a:7d:da:71:13"), QStringLiteral("√"), QStringLiteral("×"), QString(),
         QStringLiteral("268"), QString()},
        {QStringLiteral("dongle"), QStringLiteral("01:02:03:04:05:06"), QStringLiteral("×"), QStringLiteral("×"),
         QStringLiteral("10"), QStringLiteral("268"), QStringLiteral("9")},
    };
    // An assertion that ends the test, because Cell uses the row without checking that it exists.
    ASSERT_EQ(Radios()->topLevelItemCount(), 2);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < header.size(); ++c)
            EXPECT_EQ(Cell(Radios(), r, c), rows[r][c]) << r << "," << c;
    }

    // A new enumeration drops the radio that went, the found devices and the current radio.
    m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:01"), QStringLiteral("lock"));
    Select(Radios(), 0);
    Search(FindDevices(1, true, false));
    ASSERT_EQ(Remotes()->topLevelItemCount(), 1);
    EXPECT_EQ(m_dialog->BlueTooth().CurrentRadio(), m_radio);
    // The radio removed is not the current one, yet the enumeration below is expected to reset the
    // current radio and the remote list as well: the reset does not depend on which radio went.
    m_mock.RemoveAdapter(QStringLiteral("hci1"));
    Enumerate();
    EXPECT_EQ(Radios()->topLevelItemCount(), 1);
    EXPECT_EQ(Remotes()->topLevelItemCount(), 0);
    EXPECT_TRUE(m_dialog->BlueTooth().CurrentRadio().isEmpty());
    EXPECT_TRUE(m_messages.Texts().isEmpty());
}

TEST_F(AssistantWindow, CommandsNeedTheirRowsSelected) {
    m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:02"), QStringLiteral("lock"));
    const QString radioMessage = QStringLiteral("请选中一个本地蓝牙设备");
    const QString remoteMessage = QStringLiteral("请选中一个远程蓝牙设备");
    struct Case {
        int button;
        bool radioSelected;
        QString message;
    };
    // No search has run, so no remote row can be selected in any case. Buttons 1006 and 1010 need
    // both rows: with neither selected they ask for the radio, and with a radio they ask for the
    // remote device, which fixes the order of the two checks.
    const Case cases[] = {
        {1007, false, radioMessage},  {1004, true, remoteMessage}, {1005, true, remoteMessage},
        {1020, true, remoteMessage},  {1006, false, radioMessage}, {1006, true, remoteMessage},
        {1010, false, radioMessage},  {1010, true, remoteMessage},
    };
    Enumerate();
    for (const Case& c : cases) {
        // Qt tracks the selection and the current item apart, so both are reset; otherwise a case
        // could inherit the row of the one before.
        Radios()->clearSelection();
        Radios()->setCurrentItem(nullptr);
        if (c.radioSelected)
            Select(Radios(), 0);
        m_messages.Clear();
        Control<QPushButton>(c.button)->click();
        // Comparing the whole list also proves that one message appears, not two.
        EXPECT_EQ(m_messages.Texts(), QStringList{c.message}) << c.button;
    }
    // The device search asks for a radio after its options.
    Radios()->clearSelection();
    Radios()->setCurrentItem(nullptr);
    m_messages.Clear();
    OnNextDialog<QDialog>([](QDialog* d) { Press(d, 1); });
    Control<QPushButton>(1003)->click();
    // The fixture's Search does not fit here, because it expects searchFinished, and this search
    // is refused before it begins.
    EXPECT_EQ(m_messages.Texts(), QStringList{radioMessage});
    // A search that never began must not leave its button disabled.
    EXPECT_TRUE(Control<QPushButton>(1003)->isEnabled());
}

TEST_F(AssistantWindow, VisibilitySwitchesTheRadioAndItsRowFollows) {
    Enumerate();
    Select(Radios(), 0);
    // Clearing "允许被连接" clears and disables "允许被搜索"; OK switches both off.
    OnNextDialog<CDlgVisible>([](CDlgVisible* d) {
        EXPECT_TRUE(In<QCheckBox>(d, 1009)->isChecked()) << "opens with the radio's states";
        EXPECT_FALSE(In<QCheckBox>(d, 1008)->isChecked());
        // The box opens clear, so it is ticked first; without that, the check that clearing 1009
        // clears it too would pass with nothing done.
        In<QCheckBox>(d, 1008)->setChecked(true);
        In<QCheckBox>(d, 1009)->setChecked(false);
        EXPECT_FALSE(In<QCheckBox>(d, 1008)->isChecked());
        EXPECT_FALSE(In<QCheckBox>(d, 1008)->isEnabled());
        Press(d, 1);
    });
    Control<QPushButton>(1007)->click();
    // The click returns once the dialog is closed, but the cell follows the radio's own report, so
    // it is waited for. Column 2 is connectable and column 3 visible; on the bus they are Powered
    // and Discoverable.
    ASSERT_TRUE(uikit::testing::WaitUntil([&] { return Cell(Radios(), 0, 2) == QStringLiteral("×"); }));
    EXPECT_FALSE(m_mock.Property(m_radio, kAdapter, QStringLiteral("Powered")).toBool());
    EXPECT_FALSE(m_mock.Property(m_radio, kAdapter, QStringLiteral("Discoverable")).toBool());

    // Ticking it again enables the other box; both ticked make the radio visible. A double-click
    // on the row opens the same dialog.
    OnNextDialog<CDlgVisible>([](CDlgVisible* d) {
        EXPECT_FALSE(In<QCheckBox>(d, 1008)->isEnabled());
        In<QCheckBox>(d, 1009)->setChecked(true);
        EXPECT_TRUE(In<QCheckBox>(d, 1008)->isEnabled());
        In<QCheckBox>(d, 1008)->setChecked(true);
        Press(d, 1);
    });
    // Emitting the signal stands in for the mouse and runs the same slots. The call returns after
    // the dialog has been answered.
    emit Radios()->itemDoubleClicked(Radios()->topLevelItem(0), 0);
    ASSERT_TRUE(uikit::testing::WaitUntil([&] { return Cell(Radios(), 0, 3) == QStringLiteral("√"); }));
    EXPECT_EQ(Cell(Radios(), 0, 2), QStringLiteral("√"));
    EXPECT_TRUE(m_mock.Property(m_radio, kAdapter, QStringLiteral("Powered")).toBool());
    EXPECT_TRUE(m_mock.Property(m_radio, kAdapter, QStringLiteral("Discoverable")).toBool());

    // Cancel changes nothing.
    OnNextDialog<CDlgVisible>([](CDlgVisible* d) {
        In<QCheckBox>(d, 1009)->setChecked(false);
        Press(d, 2);
    });
    Control<QPushButton>(1007)->click();
    // There is no event to wait for when nothing should happen, so the loop runs for 200 ms to
    // give an unwanted change time to arrive.
    uikit::testing::Pump(200);
    EXPECT_TRUE(m_mock.Property(m_radio, kAdapter, QStringLiteral("Powered")).toBool());
}

TEST_F(AssistantWindow, TheDeviceSearchListsWhatTheReturnFlagsSelect) {
    const QString paired =
        m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:BB:CC:00:00:01"), QStringLiteral("paired-lock"));
    ASSERT_TRUE(m_mock.PairDevice(QStringLiteral("hci0"), QStringLiteral("AA:BB:CC:00:00:01")));
    // The class is expected in the type cell as this same decimal number.
    ASSERT_TRUE(m_mock.UpdateProperties(paired, kDevice, {{QStringLiteral("Class"), QVariant::fromValue(quint32(5898764))}}));
    Enumerate();
    Select(Radios(), 0);

    // A device that shows up during the inquiry is found and carries the time it was seen.
    bool added = false;
    // 300 ms falls inside the 1280 ms inquiry that FindDevices(1) asks for, so the device appears
    // while the search is running. The timer is started first because Search blocks until the end.
    QTimer::singleShot(300, [&] {
        m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:BB:CC:00:00:02"), QStringLiteral("new-lock"));
        added = true;
    });
    // The cell holds whole seconds. A device seen at 10:00:05.7 shows as 10:00:05, which would lie
    // before a start at 10:00:05.3; taking one second off allows for that.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    bool searchingDisabled = false;
    Search([&](QDialog* d) {
        FindDevices(1)(d);
        // Runs once the dialog is gone and the search under way.
        QTimer::singleShot(0, [&] { searchingDisabled = !Control<QPushButton>(1003)->isEnabled(); });
    });
    ASSERT_TRUE(added);
    EXPECT_TRUE(searchingDisabled) << "one search at a time";
    EXPECT_TRUE(Control<QPushButton>(1003)->isEnabled());

    const QStringList header{QStringLiteral("名称"),   QStringLiteral("地址"),   QStringLiteral("类型"),
                             QStringLiteral("被记住"), QStringLiteral("已配对"), QStringLiteral("已连接"),
                             QStringLiteral("发现时刻(UTC)"), QStringLiteral("使用时刻(UTC)")};
    for (int c = 0; c < header.size(); ++c)
        EXPECT_EQ(Remotes()->headerItem()->text(c), header[c]);
    // The order is checked too: the device known beforehand comes first, the one found during the
    // inquiry second.
    ASSERT_EQ(Remotes()->topLevelItemCount(), 2);
    EXPECT_EQ(Cell(Remotes(), 0, 0), QStringLiteral("paired-lock"));
    EXPECT_EQ(Cell(Remotes(), 0, 1), QStringLiteral("aa:bb:cc:00:00:01"));
    EXPECT_EQ(Cell(Remotes(), 0, 2), QStringLiteral("5898764"));
    EXPECT_EQ(Cell(Remotes(), 0, 3), QStringLiteral("√"));
    EXPECT_EQ(Cell(Remotes(), 0, 4), QStringLiteral("√"));
    EXPECT_EQ(Cell(Remotes(), 0, 5), QStringLiteral("×"));
    EXPECT_EQ(Cell(Remotes(), 1, 0), QStringLiteral("new-lock"));
    EXPECT_EQ(Cell(Remotes(), 1, 3), QStringLiteral("×"));
    EXPECT_EQ(Cell(Remotes(), 1, 4), QStringLiteral("×"));
    const QDateTime seen = QDateTime::fromString(Cell(Remotes(), 1, 6), QStringLiteral("yyyy.MM.dd HH:mm:ss"));
    ASSERT_TRUE(seen.isValid()) << Cell(Remotes(), 1, 6).toStdString();
    // Parsing the cell gives a local time, so date and time are put together again as UTC before
    // comparing. Otherwise the result would depend on the machine's time zone.
    EXPECT_GE(QDateTime(seen.date(), seen.time(), Qt::UTC), before);
    EXPECT_LE(QDateTime(seen.date(), seen.time(), Qt::UTC), QDateTime::currentDateTimeUtc());

    // Without unknown devices and without an inquiry only the paired one comes back, at once.
    Search(FindDevices(45, false, false));
    // A multiplier of 45 would mean 57600 ms, well past the 15000 ms that Search waits, so getting
    // here in time shows that the time is not used without an inquiry.
    ASSERT_EQ(Remotes()->topLevelItemCount(), 1);
    EXPECT_EQ(Cell(Remotes(), 0, 0), QStringLiteral("paired-lock"));
}

TEST_F(AssistantWindow, TheServiceLookupSearchesEveryRadioAndForgetsTheCurrentOne) {
    // Address :03 is put on both radios and :04 on the second only: three device records, but two
    // addresses.
    m_mock.AddAdapter(QStringLiteral("hci1"), QStringLiteral("dongle"));
    m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:03"), QStringLiteral("first"));
    m_mock.AddDevice(QStringLiteral("hci1"), QStringLiteral("AA:00:00:00:00:03"), QStringLiteral("first"));
    m_mock.AddDevice(QStringLiteral("hci1"), QStringLiteral("AA:00:00:00:00:04"), QStringLiteral("second"));
    Enumerate();
    Select(Radios(), 0);
    Search(FindDevices(1, true, false));
    EXPECT_EQ(m_dialog->BlueTooth().CurrentRadio(), m_radio);
    EXPECT_EQ(Remotes()->topLevelItemCount(), 1) << "the device search asks one radio";

    Search([](QDialog* d) {
        // 1011 selects the service lookup, which takes every radio instead of the selected one.
        In<QRadioButton>(d, 1011)->setChecked(true);
        In<QSpinBox>(d, 1026)->setValue(1);
        Press(d, 1);
    });
    // The results span several radios, so none of them is current any longer, although a row is
    // still selected in the radio list.
    EXPECT_TRUE(m_dialog->BlueTooth().CurrentRadio().isEmpty());
    ASSERT_EQ(Remotes()->topLevelItemCount(), 2) << "one row per address";
    EXPECT_EQ(Cell(Remotes(), 0, 1), QStringLiteral("aa:00:00:00:00:03"));
    EXPECT_EQ(Cell(Remotes(), 1, 1), QStringLiteral("aa:00:00:00:00:04"));
    // The earlier device search ran without an inquiry, so the single call on each radio belongs
    // to the lookup.
    for (const QString& radio : {QStringLiteral("/org/bluez/hci0"), QStringLiteral("/org/bluez/hci1")})
        EXPECT_EQ(m_mock.MethodCalls(radio, QStringLiteral("StartDiscovery")).size(), 1) << radio.toStdString();
}

TEST_F(AssistantWindow, OurSelectionWindowOffersTheDevicesTheShowFlagsAdmit) {
    m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:05"), QStringLiteral("paired-lock"));
    ASSERT_TRUE(m_mock.PairDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:05")));
    m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:06"), QStringLiteral("stranger"));
    Enumerate();
    Select(Radios(), 0);
    QStringList offered;
    QString info;
    // Queued before Search adds its own answer for the options dialog. The two do not collide:
    // this one ignores any dialog that is not a CDlgSelectDevices, and the other has stopped by
    // the time the selection window opens.
    OnNextDialog<CDlgSelectDevices>([&](CDlgSelectDevices* d) {
        auto* list = d->findChild<QTreeWidget*>(QStringLiteral("deviceList"));
        info = d->findChild<QLabel*>(QStringLiteral("info"))->text();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            offered << list->topLevelItem(i)->text(0);
        list->topLevelItem(0)->setSelected(true);
        Press(d, 1);
    });
    Search([](QDialog* d) {
        In<QRadioButton>(d, 1013)->setChecked(true);
        In<QCheckBox>(d, 1025)->setChecked(false);  // no unknown devices
        In<QCheckBox>(d, 1020)->setChecked(false);  // no search for new ones
        Press(d, 1);
    });
    EXPECT_EQ(info, QStringLiteral("扫描测试"));
    // Only the unknown flag was cleared, so the paired device stays and the stranger, neither
    // paired nor remembered, is left out.
    EXPECT_EQ(offered, QStringList{QStringLiteral("paired-lock")});
    ASSERT_EQ(Remotes()->topLevelItemCount(), 1);
    EXPECT_EQ(Cell(Remotes(), 0, 1), QStringLiteral("aa:00:00:00:00:05"));
    EXPECT_EQ(m_dialog->BlueTooth().CurrentRadio(), m_radio);
    // With 1020 clear the window lists what is known and starts no discovery.
    EXPECT_TRUE(m_mock.MethodCalls(m_radio, QStringLiteral("StartDiscovery")).isEmpty());
}

TEST_F(AssistantWindow, TheSelectionWindowSearchesForNewDevicesAndPairsTheChosenOnesWhenForced) {
    Enumerate();
    Select(Radios(), 0);
    QStringList offered;
    OnNextDialog<CDlgSelectDevices>([&](CDlgSelectDevices* d) {
        auto* list = d->findChild<QTreeWidget*>(QStringLiteral("deviceList"));
        // The radio has no devices yet, so whatever is listed later must come from the search.
        EXPECT_EQ(list->topLevelItemCount(), 0);
        // A device that answers the search while the window is open is offered at once.
        m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:0D"), QStringLiteral("fresh-lock"));
        // Waiting here runs the event loop inside the open modal dialog, which lets the report of
        // the new device reach it.
        EXPECT_TRUE(uikit::testing::WaitUntil([&] { return list->topLevelItemCount() == 1; }));
        // If the device never came, the row is left alone but OK is still pressed below, so the
        // dialog closes and the test fails instead of hanging.
        if (list->topLevelItemCount() == 1) {
            offered << list->topLevelItem(0)->text(0);
            list->topLevelItem(0)->setSelected(true);
        }
        Press(d, 1);
    });
    Search([](QDialog* d) {
        In<QRadioButton>(d, 1013)->setChecked(true);
        // Boxes 1020 and 1025 are not touched: the test relies on the dialog opening with the
        // search for new devices and the unknown devices switched on.
        In<QCheckBox>(d, 1022)->setChecked(true);  // force pairing
        Press(d, 1);
    });
    EXPECT_EQ(offered, QStringList{QStringLiteral("fresh-lock")});
    ASSERT_EQ(Remotes()->topLevelItemCount(), 1);
    // BlueZ builds the path from the address, with underscores for colons: AA:00:00:00:00:0D
    // becomes dev_AA_00_00_00_00_0D.
    const QString device = QStringLiteral("/org/bluez/hci0/dev_AA_00_00_00_00_0D");
    // Pairing may still be under way when the list has been filled, so it is waited for.
    EXPECT_TRUE(uikit::testing::WaitUntil([&] { return m_mock.Property(device, kDevice, QStringLiteral("Paired")).toBool(); }));
    // The window's search ends with the window.
    EXPECT_TRUE(uikit::testing::WaitUntil([&] { return !m_mock.Property(m_radio, kAdapter, QStringLiteral("Discovering")).toBool(); }));
}

TEST_F(AssistantWindow, ServicesAreListedAsGuidLinesAtMostTen) {
    const QString device = m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:07"), QStringLiteral("lock"));
    QStringList uuids;
    // Twelve identifiers from 0x1101 to 0x110c, each padded to four hex digits: i = 0 gives
    // 00001101 and i = 9 gives 0000110a.
    for (int i = 0; i < 12; ++i)
        uuids << QStringLiteral("0000%1-0000-1000-8000-00805F9B34FB").arg(0x1101 + i, 4, 16, QLatin1Char('0'));
    ASSERT_TRUE(m_mock.UpdateProperties(device, kDevice, {{QStringLiteral("UUIDs"), uuids}}));
    Enumerate();
    Select(Radios(), 0);
    Search(FindDevices(1, true, false));
    Select(Remotes(), 0);
    Control<QPushButton>(1005)->click();
    ASSERT_EQ(m_messages.Texts().size(), 1);
    const QStringList lines = m_messages.Texts()[0].split(QStringLiteral("\r\n"));
    // One count line and ten identifiers. The last shown is 0x1101 + 9 = 0x110a; the two after it
    // are dropped, and the count line says 10, not 12.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[0], QStringLiteral("GUID 服务个数：10"));
    EXPECT_EQ(lines[1], QStringLiteral("00001101-0000-1000-8000-00805f9b34fb"));
    EXPECT_EQ(lines[10], QStringLiteral("0000110a-0000-1000-8000-00805f9b34fb"));

    // A device the stack no longer has cannot be read.
    bool removed = false;
    m_dialog->BlueTooth().Manager().RemoveDevice(device, [&](const platform::BluetoothResult&) { removed = true; });
    // Both are waited for: the answer to the removal and the manager's own record of the device
    // can change at different moments.
    ASSERT_TRUE(uikit::testing::WaitUntil([&] { return removed && !m_dialog->BlueTooth().Manager().Device(device); }));
    // The row is still listed and selected, so each command gets past the selection check and
    // fails only when it reads the device.
    for (int button : {1005, 1004, 1020}) {
        m_messages.Clear();
        Control<QPushButton>(button)->click();
        EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("获取远程蓝牙设备信息失败")}) << button;
    }
}

TEST_F(AssistantWindow, PropertiesShowTheDeviceReadOnly) {
    const QString device = m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:08"), QStringLiteral("lock"));
    ASSERT_TRUE(m_mock.PairDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:08")));
    Enumerate();
    Select(Radios(), 0);
    Search(FindDevices(1, true, false));
    Select(Remotes(), 0);
    QString title, address, paired, services;
    OnNextDialog<CDlgProperties>([&](CDlgProperties* d) {
        title = d->windowTitle();
        address = d->Value(QStringLiteral("地址"));
        paired = d->Value(QStringLiteral("已配对"));
        services = d->Value(QStringLiteral("服务个数"));
        Press(d, 1);
    });
    // Returns after the properties dialog has closed, so the strings captured above are filled
    // when they are compared.
    emit Remotes()->itemDoubleClicked(Remotes()->topLevelItem(0), 0);
    EXPECT_EQ(title, QStringLiteral("lock 属性"));
    EXPECT_EQ(address, QStringLiteral("aa:00:00:00:00:08"));
    EXPECT_EQ(paired, QStringLiteral("√"));
    // The count is that of the mock's record for the paired device; the test sets no identifiers
    // itself.
    EXPECT_EQ(services, QStringLiteral("9"));
    EXPECT_TRUE(m_messages.Texts().isEmpty());
}

TEST_F(AssistantWindow, AMarkupNameShowsAsItStandsInTheListAndTheProperties) {
    const QString markup = uikit::testing::MarkupText();
    m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:0A"), markup);
    Enumerate();
    Select(Radios(), 0);
    Search(FindDevices(1, true, false));
    ASSERT_EQ(Remotes()->topLevelItemCount(), 1);
    EXPECT_EQ(Remotes()->topLevelItem(0)->text(0), markup);
    // Qt reads a tool tip that looks like markup as rich text, so the cell and its tool tip are
    // checked apart.
    EXPECT_EQ(uikit::testing::ShownToolTip(Remotes()->topLevelItem(0)->toolTip(0)), markup);
    Select(Remotes(), 0);
    QStringList shown;
    OnNextDialog<CDlgProperties>([&](CDlgProperties* d) {
        // The labels can be found this way because CDlgProperties names each one after its
        // caption.
        for (const char* caption : {"名称", "设备名"})
            shown << uikit::testing::ShownText(*d->findChild<QLabel*>(QString::fromUtf8(caption)));
        shown << d->windowTitle();
        Press(d, 1);
    });
    emit Remotes()->itemDoubleClicked(Remotes()->topLevelItem(0), 0);
    // Three places show the name: both name rows and the window title, which adds its suffix.
    EXPECT_EQ(shown, QStringList({markup, markup, markup + QStringLiteral(" 属性")}));
}

TEST_F(AssistantWindow, SerialServicesMakeTheRadioReachableTrustAndConnectWhatIsOffered) {
    const QString device = m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:09"), QStringLiteral("lock"));
    // The identifiers are given out of order on purpose. The calls expected below are 1101 first
    // and then 1103, so the order is not the device's, and 110a is not connected at all.
    ASSERT_TRUE(m_mock.UpdateProperties(device, kDevice,
                                        {{QStringLiteral("UUIDs"), QStringList{QStringLiteral("00001103-0000-1000-8000-00805f9b34fb"),
                                                                               QStringLiteral("00001101-0000-1000-8000-00805f9b34fb"),
                                                                               QStringLiteral("0000110a-0000-1000-8000-00805f9b34fb")}}}));
    // The radio starts without power, so the Powered check at the end shows that the command
    // switched it on.
    ASSERT_TRUE(m_mock.UpdateProperties(m_radio, kAdapter, {{QStringLiteral("Powered"), false}}));
    Enumerate();
    Select(Radios(), 0);
    Search(FindDevices(1, true, false));
    Select(Remotes(), 0);
    Control<QPushButton>(1020)->click();
    // The connections are made one after another over the bus, so both calls are awaited before
    // their order is read.
    ASSERT_TRUE(uikit::testing::WaitUntil([&] { return m_mock.MethodCalls(device, QStringLiteral("ConnectProfile")).size() == 2; }));
    const auto calls = m_mock.MethodCalls(device, QStringLiteral("ConnectProfile"));
    EXPECT_EQ(calls[0].value(0).toString(), QStringLiteral("00001101-0000-1000-8000-00805f9b34fb"));
    EXPECT_EQ(calls[1].value(0).toString(), QStringLiteral("00001103-0000-1000-8000-00805f9b34fb"));
    EXPECT_TRUE(m_mock.Property(m_radio, kAdapter, QStringLiteral("Powered")).toBool());
    EXPECT_TRUE(m_mock.Property(m_radio, kAdapter, QStringLiteral("Discoverable")).toBool());
    EXPECT_TRUE(m_mock.Property(device, kDevice, QStringLiteral("Trusted")).toBool());
    EXPECT_TRUE(m_messages.Texts().isEmpty()) << "results are not reported";
}

TEST_F(AssistantWindow, PairingRequestSendsThePinTypedAndTheRowShowsThePairing) {
    const QString device = m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:0A"), QStringLiteral("lock"));
    // The mock asks the agent on this connection for the PIN and compares it with 1234. The window
    // was built on the same connection, so its base service is where the agent answers.
    ASSERT_TRUE(m_mock.MakePairAskAgent(device, m_mock.Connection().baseService(), kAgentPath, QStringLiteral("1234")));
    Enumerate();
    Select(Radios(), 0);
    Search(FindDevices(1, true, false));
    Select(Remotes(), 0);
    QString title, local, remote, pinAtStart;
    OnNextDialog<CDlgPairSend>([&](CDlgPairSend* d) {
        title = d->windowTitle();
        local = In<QLineEdit>(d, 1027)->text();
        remote = In<QLineEdit>(d, 1028)->text();
        pinAtStart = In<QLineEdit>(d, 1029)->text();
        // Read-only device fields, with the focus on 1029, mean that the PIN is the only thing the
        // user can type.
        EXPECT_TRUE(In<QLineEdit>(d, 1027)->isReadOnly());
        EXPECT_TRUE(In<QLineEdit>(d, 1028)->isReadOnly());
        EXPECT_EQ(d->focusWidget(), In<QLineEdit>(d, 1029)) << "typing goes to the PIN";
        In<QLineEdit>(d, 1029)->setText(QStringLiteral("1234"));
        Press(d, 1);
    });
    Control<QPushButton>(1006)->click();
    EXPECT_EQ(title, QStringLiteral("发送配对请求"));
    // Radio and device are both shown as name, dash, address, with the address in lower case.
    EXPECT_EQ(local, QStringLiteral("bench-pc - 00:01:02:03:04:05"));
    EXPECT_EQ(remote, QStringLiteral("lock - aa:00:00:00:00:0a"));
    EXPECT_EQ(pinAtStart, QString());
    // The cell changes only after the agent was asked and the mock has reported the pairing, hence
    // the longer wait.
    ASSERT_TRUE(uikit::testing::WaitUntil([&] { return Cell(Remotes(), 0, 4) == QStringLiteral("√"); }, 10000));
    EXPECT_TRUE(m_mock.Property(device, kDevice, QStringLiteral("Paired")).toBool());
    EXPECT_EQ(m_dialog->BlueTooth().CurrentRadio(), m_radio);
}

TEST_F(AssistantWindow, AutomaticRepliesKeepOneRegistrationPerDeviceWithTheNewerPin) {
    const QString device = m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:0B"), QStringLiteral("lock"));
    Enumerate();
    Select(Radios(), 0);
    Search(FindDevices(1, true, false));
    Select(Remotes(), 0);
    for (const QString& pin : {QStringLiteral("1111"), QStringLiteral("2222")}) {
        // The PIN is captured by value, because the answer runs later from a timer.
        OnNextDialog<CDlgPairRecv>([pin](CDlgPairRecv* d) {
            EXPECT_EQ(d->windowTitle(), QStringLiteral("自动回复配对请求"));
            EXPECT_EQ(In<QLineEdit>(d, 1028)->text(), QStringLiteral("lock - aa:00:00:00:00:0b"));
            In<QLineEdit>(d, 1029)->setText(pin);
            Press(d, 1);
        });
        Control<QPushButton>(1010)->click();
    }
    // The window's own list and the agent each keep registrations. Both must hold one entry after
    // the second round, or the agent could still answer with the older PIN.
    ASSERT_EQ(m_dialog->BlueTooth().AutoReplies().Items().size(), 1u);
    EXPECT_EQ(m_dialog->BlueTooth().AutoReplies().Items()[0].pin, "2222");
    EXPECT_EQ(m_dialog->BlueTooth().Manager().Agent().AutoReplyCount(), 1);
    // Registration with bluetoothd is a bus call of its own and may finish after the dialog has
    // closed.
    ASSERT_TRUE(uikit::testing::WaitUntil([&] { return m_dialog->BlueTooth().Manager().IsAgentRegistered(); }));

    // bluetoothd asking our agent for the device's PIN gets the newer one; another device is refused.
    const QDBusMessage answer = m_mock.CallAgent(m_mock.Connection().baseService(), kAgentPath,
                                                                    QStringLiteral("RequestPinCode"),
                                                                    {QVariant::fromValue(QDBusObjectPath(device))});
    ASSERT_EQ(answer.type(), QDBusMessage::ReplyMessage) << answer.errorMessage().toStdString();
    EXPECT_EQ(answer.arguments().value(0).toString(), QStringLiteral("2222"));
    const QDBusMessage other = 
        m_mock.CallAgent(m_mock.Connection().baseService(), kAgentPath, QStringLiteral("RequestPinCode"),
                         {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/bluez/hci0/dev_AA_00_00_00_00_0C")))});
    // Address :0C was never registered, so the agent refuses instead of offering the PIN of
    // another device.
    EXPECT_EQ(other.errorName(), QStringLiteral("org.bluez.Error.Rejected"));

    // The program's end takes the registrations back, and our agent with them.
    m_dialog.reset();
    // The mock belongs to the fixture and outlives the window, so it can still record the call
    // made while the window was destroyed.
    EXPECT_TRUE(uikit::testing::WaitUntil([&] {
        return m_mock.MethodCalls(QStringLiteral("/org/bluez"), QStringLiteral("UnregisterAgent")).size() == 1;
    }));
}

// No bluetoothd to be reached: the window stays usable and shows nothing, without messages.
TEST(AssistantWithoutStack, ListsNothingAndSearchesEndAtOnce) {
    uikit::MessageRecorder messages;
    // connectToBus returns a connection object even when it fails; isConnected tells the
    // difference.
    const QDBusConnection nowhere =
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere"));
    ASSERT_FALSE(nowhere.isConnected());
    CDlgMain dialog(nowhere);
    bool listed = false;
    QObject::connect(&dialog, &CDlgMain::radiosListed, [&] { listed = true; });
    dialog.findChild<QPushButton*>(QStringLiteral("id1001"))->click();
    // The signal has to come even with nothing to list, since callers wait for it.
    ASSERT_TRUE(uikit::testing::WaitUntil([&] { return listed; }));
    EXPECT_EQ(dialog.findChild<QTreeWidget*>(QStringLiteral("id1000"))->topLevelItemCount(), 0);

    bool searched = false;
    QObject::connect(&dialog, &CDlgMain::searchFinished, [&] { searched = true; });
    OnNextDialog<QDialog>([](QDialog* d) {
        // The service lookup needs no selected radio. A device search would stop at the message
        // asking for one, as the list is empty.
        In<QRadioButton>(d, 1011)->setChecked(true);
        Press(d, 1);
    });
    dialog.findChild<QPushButton*>(QStringLiteral("id1003"))->click();
    ASSERT_TRUE(uikit::testing::WaitUntil([&] { return searched; }));
    EXPECT_EQ(dialog.findChild<QTreeWidget*>(QStringLiteral("id1002"))->topLevelItemCount(), 0);
    // A search that ends at once must still enable its button again.
    EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("id1003"))->isEnabled());
    EXPECT_TRUE(messages.Texts().isEmpty());
    // Qt keeps a named connection until it is removed, so the name is given back for later use in
    // the same process.
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

// Every window of the assistant at a small and a larger screen, with the longest name BlueZ
// allows on a device: each control's text fits it, and the columns after the name stay in view.
TEST_F(AssistantWindow, EveryWindowFitsItsTextsAtBothScreenSizes) {
    // W is among the widest letters, so 248 of them put the greatest strain on columns and fields.
    const QString longName = QString(248, QLatin1Char('W'));
    m_mock.AddDevice(QStringLiteral("hci0"), QStringLiteral("AA:00:00:00:00:0B"), longName);
    Enumerate();
    Select(Radios(), 0);
    Search(FindDevices(1, true, false));
    ASSERT_EQ(Remotes()->topLevelItemCount(), 1);
    // The row keeps the device path in its user data, which leads back to the full record that
    // CDlgProperties needs.
    const auto device =
        m_dialog->BlueTooth().Manager().Device(Remotes()->topLevelItem(0)->data(0, Qt::UserRole).toString());
    ASSERT_TRUE(device.has_value());

    // The dialogs are made inside the loop, so each screen size measures new ones and no layout
    // carries over.
    for (const QSize screen : {uikit::testing::kSmallScreen, uikit::testing::kLargeScreen}) {
        uikit::testing::ExpectTextsFit(*m_dialog, screen, QStringLiteral("btassist-main"));
        // The state columns start inside the window.
        const int address = Remotes()->header()->sectionViewportPosition(1);
        // Section 1 is the address column. Starting in the left half means that the name column
        // does not push the others out of view, however long the name is.
        EXPECT_LT(address, Remotes()->viewport()->width() / 2) << screen.width();
        EXPECT_EQ(uikit::testing::ShownToolTip(Remotes()->topLevelItem(0)->toolTip(0)), longName);

        CDlgScan scan;
        CDlgVisible visible(true, false);
        CDlgPairSend pairSend;
        CDlgPairRecv pairRecv;
        // The long name goes into the remote field here, while pairRecv is measured with its
        // device fields empty.
        pairSend.SetDevices(QStringLiteral("bench-pc"), longName);
        CDlgProperties properties(*device);
        CDlgSelectDevices select(m_dialog->BlueTooth().Manager(), m_radio, btassist::SearchOptions{},
                                 QStringLiteral("扫描测试"));
        const std::pair<QWidget*, const char*> dialogs[] = {
            {&scan, "btassist-scan"},         {&visible, "btassist-visible"},  {&pairSend, "btassist-pairsend"},
            {&pairRecv, "btassist-pairrecv"}, {&properties, "btassist-props"}, {&select, "btassist-select"},
        };
        // None of these dialogs is run modally, so no answers need to be queued; the name goes
        // along with each one to tell the checks apart.
        for (const auto& [dialog, name] : dialogs)
            uikit::testing::ExpectTextsFit(*dialog, screen, QString::fromLatin1(name));
    }
}
