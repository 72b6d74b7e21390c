// The USB page against HID nodes served over FUSE, found through a sysfs tree and a device folder
// of the test's own; the test plays the device.
#include "usbdlg.h"

#include "console.h"
#include "controls.h"
#include "dataarea.h"
#include "dataareasentline.h"
#include "eventloop.h"
#include "numberedtimers.h"
#include "fakehidfolder.h"
#include "plaintextcheck.h"
#include "processdlg.h"
#include "sendfile.h"
#include "settingsfixture.h"
#include "softsettings.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <numeric>

using uikit::testing::WaitUntil;
using Bytes = std::vector<std::uint8_t>;

namespace {

QString U(const char* text) {
    return QString::fromUtf8(text);
}

// Every test gets a fresh page over two served nodes: hidraw0 is the board the tests open, hidraw1
// a keyboard with other ids. m_page is declared after m_folder, so even without TearDown the page
// would go before the nodes it reads.
class UsbPageTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        std::string error;
        // The skip returns from SetUp before m_page is made. The test body does not run then, but
        // TearDown still does, and its reset of an empty pointer does nothing.
        if (!m_folder.Plug("hidraw0", hidtest::kVendor64Descriptor, 0x4159, 0x434C, "Lock Config Board", error) ||
            !m_folder.Plug("hidraw1", hidtest::kBootKeyboardDescriptor, 0x046D, 0xC31C, "Keyboard", error))
            GTEST_SKIP() << "FUSE cannot be mounted here, so the hidraw path is not tested: " << error;
        m_page = std::make_unique<CUsbDlg>(nullptr, m_folder.Sources());
    }
    void TearDown() override {
        // Destroying the page stores its settings (IdsAndSendTextAreStoredAtTheEnd relies on it),
        // so it goes while the base fixture is still set up.
        m_page.reset();
        SettingsTest::TearDown();
    }

    template <typename T> T* Control(int id) const { return uikit::testing::FindControl<T>(*m_page, id); }

    // Selects the board (entry 0, from hidraw0) and opens it. It returns only once the page's
    // reader thread waits at the node, so a test can push input right after. A failed ASSERT here
    // leaves this helper, not the calling test.
    void FindAndOpen() {
        m_page->OnFind();
        ASSERT_EQ(Control<QComboBox>(1003)->currentIndex(), 0);
        m_page->OnOpenClose();
        ASSERT_TRUE(m_page->IsUsbOpen());
        ASSERT_TRUE(m_folder.Fake("hidraw0").WaitForWaitingReaders(1));
    }

    hidtest::FakeHidFolder m_folder;
    std::unique_ptr<CUsbDlg> m_page;
};

}  // namespace

TEST_F(UsbPageTest, FindListsTheDevicesAndOpenShowsTheFirst) {
    m_page->OnFind();
    auto* list = Control<QComboBox>(1003);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentText(), QStringLiteral("Lock Config Board"));
    EXPECT_EQ(m_page->InfoArea()->Text(), U("\r\n检测到2个HID_USB设备：\r\nLock Config Board\r\nKeyboard\r\n"));
    EXPECT_EQ(Control<QLabel>(1178)->text(), U("当前USB HID设备数：2"));
    // Reads the product, vendor and version fields anew on each call, in that order, so the same
    // lambda checks each selection. The version is 0105 for both devices because FakeHidFolder
    // gives every device that one.
    const auto ids = [&] {
        return QStringList{Control<QLineEdit>(1008)->text(), Control<QLineEdit>(1009)->text(),
                           Control<QLineEdit>(1015)->text()};
    };
    EXPECT_EQ(ids(), (QStringList{U("434C"), U("4159"), U("0105")}));
    list->setCurrentIndex(1);
    EXPECT_EQ(ids(), (QStringList{U("C31C"), U("046D"), U("0105")}));
    list->setCurrentIndex(0);

    // OnOpenClose is a toggle: this call opens the selected device, the one further down closes it
    // again.
    m_page->OnOpenClose();
    ASSERT_TRUE(m_page->IsUsbOpen());
    EXPECT_EQ(Control<QPushButton>(1007)->text(), U("关闭USB"));
    EXPECT_EQ(m_page->LinkIcon(), CUsbDlg::kOpenIcon);
    EXPECT_FALSE(list->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(1051)->isEnabled());
    // The expected send text is 64 decimal numbers of two digits, \"00 01 ... 63 \", each followed
    // by a space, the last one too: 192 characters.
    QString numbers;
    for (int i = 0; i < 64; ++i)
        numbers += QStringLiteral("%1 ").arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(Control<QPlainTextEdit>(1017)->toPlainText(), numbers);
    // Only the tail is compared, since the lines before it hold the device path, which lies in a
    // temporary folder.
    EXPECT_TRUE(m_page->InfoArea()->Text().endsWith(U("写访问打开HidUsb设备成功！\r\n注册HidUsb设备成功！\r\n")));

    m_page->OnOpenClose();
    EXPECT_FALSE(m_page->IsUsbOpen());
    EXPECT_EQ(Control<QPushButton>(1007)->text(), U("打开USB"));
    EXPECT_TRUE(list->isEnabled());
}

TEST_F(UsbPageTest, EndpointOneOffersNoSending) {
    auto* type = Control<QComboBox>(1002);
    EXPECT_EQ(type->count(), 1);
    EXPECT_EQ(type->currentText(), QStringLiteral("HID"));
    FindAndOpen();
    for (int id : {1002, 1014, 1029, 1050, 1034})
        EXPECT_FALSE(Control<QWidget>(id)->isEnabled()) << id;
    // After closing, the four send controls must still be disabled: they are not merely locked
    // while the link is open. The type list 1002 is left out of this second loop, so nothing is
    // claimed about it for a closed link.
    m_page->OnOpenClose();
    for (int id : {1014, 1029, 1050, 1034})
        EXPECT_FALSE(Control<QWidget>(id)->isEnabled()) << id;
    EXPECT_EQ(m_page->SentLine()->Total(0), 0);
}

TEST_F(UsbPageTest, OnePressSendsOneReportAndReportsAreShown) {
    FindAndOpen();
    // With 1010 ticked the send text is read as hex, so \"12 34\" becomes the two bytes 0x12 and
    // 0x34 behind the id byte 0.
    Control<QCheckBox>(1010)->setChecked(true);
    Control<QPlainTextEdit>(1017)->setPlainText(QStringLiteral("12 34"));
    m_page->OnSend();
    Bytes report(65, 0);
    report[1] = 0x12;
    report[2] = 0x34;
    EXPECT_EQ(m_folder.Fake("hidraw0").NextWritten(), report);
    // The total is 64 although two bytes were typed: a report counts with its zero filling but
    // without its id byte. It has to be waited for, because the device sees the report before the
    // owner's thread hears that the write ended.
    EXPECT_TRUE(WaitUntil([&] { return m_page->SentLine()->Total(1) == 64; })) << m_page->SentLine()->Total(1);

    // Ticked before the report is pushed, so that it is shown as hex. The total of 3 below shows
    // that a short input report is not padded to 64.
    Control<QCheckBox>(1011)->setChecked(true);
    ASSERT_TRUE(m_folder.Fake("hidraw0").PushInput(Bytes{1, 2, 3}));
    ASSERT_TRUE(WaitUntil([&] { return m_page->ReportArea()->Total() == 3; }));
    EXPECT_EQ(m_page->ReportArea()->Text(), QStringLiteral("01 02 03 "));
}

TEST_F(UsbPageTest, ADeviceThatStopsTakingReportsNeverHoldsUpTheWindowAndGetsWhatWasCounted) {
    FindAndOpen();
    Control<QCheckBox>(1010)->setChecked(true);
    Control<QPlainTextEdit>(1017)->setPlainText(QStringLiteral("5A A5"));
    // From here on the device leaves writes unfinished, so the first report sent stays with the
    // writer thread and later ones can only queue behind it.
    ASSERT_TRUE(m_folder.Fake("hidraw0").SetHoldWrites(true));
    Control<QCheckBox>(1028)->setChecked(true);
    Control<QLineEdit>(1020)->setText(QStringLiteral("10"));  // read while ticked
    ASSERT_TRUE(m_page->Timers()->IsActive(quillon::Console::ContinuousTimer(1)));
    {
        // Runs the page's events for 600 ms while the continuous timer is active and the device
        // takes nothing. A wait for the device on this thread would show as a long gap between
        // ticks.
        uikit::testing::TickWatch watch;
        uikit::testing::Pump(600);
        EXPECT_LT(watch.LongestGapMs(), 60) << "the window waited";
    }
    // A report that is only queued must not count as sent; the total moves when its write has
    // ended.
    EXPECT_EQ(m_page->SentLine()->Total(1), 0) << "nothing went out yet";
    Control<QCheckBox>(1028)->setChecked(false);
    EXPECT_FALSE(m_page->Timers()->IsActive(quillon::Console::ContinuousTimer(1))) << "unticking acts at once";

    ASSERT_TRUE(m_folder.Fake("hidraw0").SetHoldWrites(false));
    Bytes report(65, 0);
    report[1] = 0x5A;
    report[2] = 0xA5;
    qint64 reports = 0;
    // How many reports were queued depends on timing, so the loop drains them until none comes for
    // 300 ms and counts them. The total must then match exactly: 5 reports, for example, give 320.
    while (const auto written = m_folder.Fake("hidraw0").NextWritten(std::chrono::milliseconds(300))) {
        EXPECT_EQ(*written, report);
        ++reports;
    }
    EXPECT_GE(reports, 1);
    EXPECT_TRUE(WaitUntil([&] { return m_page->SentLine()->Total(1) == 64 * reports; }))
        << m_page->SentLine()->Total(1) << " for " << reports << " reports";
}

TEST_F(UsbPageTest, FileGoesOutInReportsOfSixtyFourBytes) {
    FindAndOpen();
    QFile file(ConfigHome() + QStringLiteral("/a.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 130 bytes make three reports, of 64, 64 and 2 bytes. The values run from 1 to 130, so a
    // block that is lost, repeated or out of order would show.
    QByteArray content(130, '\0');
    std::iota(content.begin(), content.end(), 1);
    file.write(content);
    file.close();
    ASSERT_EQ(m_page->File()->Load(file.fileName()), quillon::SendFile::LoadResult::Loaded);

    m_page->OnSend();
    // The blocks go out from the event loop.
    ASSERT_TRUE(WaitUntil([&] { return !m_page->File()->IsSending(); }));
    std::vector<Bytes> written;
    for (int i = 0; i < 3; ++i) {
        const auto report = m_folder.Fake("hidraw0").NextWritten();
        ASSERT_TRUE(report);
        written.push_back(*report);
    }
    for (int i = 0; i < 3; ++i) {
        Bytes expected(65, 0);
        // The second condition ends the last report at the end of the file: for i = 2 only k = 0
        // and 1 are copied (bytes 128 and 129), and the other 62 data bytes stay 0.
        for (int k = 0; k < 64 && i * 64 + k < 130; ++k)
            expected[static_cast<std::size_t>(k + 1)] = static_cast<std::uint8_t>(content[i * 64 + k]);
        EXPECT_EQ(written[static_cast<std::size_t>(i)], expected) << "report " << i;
    }
    // For a file the total counts the file's own bytes, 130, not the 192 data bytes of the three
    // reports. A typed text is counted with its filling instead.
    EXPECT_EQ(m_page->SentLine()->Total(1), 130);
    const CProcessDlg* progress = m_page->File()->ProgressWindow(quillon::FileTarget::UsbHid);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->Position(), 130);
    EXPECT_EQ(progress->windowTitle(), U("HID发送文件进度"));
}

TEST_F(UsbPageTest, UnpluggingClosesAndPluggingInReopens) {
    FindAndOpen();
    m_folder.Unplug("hidraw0");
    ASSERT_TRUE(WaitUntil([&] { return !m_page->IsUsbOpen(); }));
    EXPECT_TRUE(m_page->InfoArea()->Text().endsWith(U("\r\nHID：USB已拔出")));
    EXPECT_EQ(m_page->LinkIcon(), CUsbDlg::kClosedIcon);

    std::string error;
    // Plugged in without a serial, the board is known again by its physical place, which is the
    // same because the port follows from the node's number.
    ASSERT_TRUE(m_folder.Plug("hidraw0", hidtest::kVendor64Descriptor, 0x4159, 0x434C, "Lock Config Board", error));
    ASSERT_TRUE(WaitUntil([&] { return m_page->IsUsbOpen(); }));
    EXPECT_TRUE(m_page->InfoArea()->Text().endsWith(U("\r\nHID：USB已连接")));
    // Reopening starts a new reader, so the test waits for it as it did after the first open.
    ASSERT_TRUE(m_folder.Fake("hidraw0").WaitForWaitingReaders(1));
    ASSERT_TRUE(m_folder.Fake("hidraw0").PushInput(Bytes{'o', 'k'}));
    ASSERT_TRUE(WaitUntil([&] { return m_page->ReportArea()->Total() == 2; }));
}

TEST_F(UsbPageTest, UnpluggingAClosedLinkIsToldAndPluggingInReopens) {
    FindAndOpen();
    // Closing ends the reader but not the device-change notices, which last as long as the CHIDUSB
    // object. That is why the page still hears of the unplugging and reopens on arrival, although
    // the link was closed by hand.
    m_page->OnOpenClose();
    ASSERT_FALSE(m_page->IsUsbOpen());
    const QString before = m_page->InfoArea()->Text();
    m_folder.Unplug("hidraw0");
    ASSERT_TRUE(WaitUntil([&] { return m_page->InfoArea()->Text() != before; }));
    EXPECT_EQ(m_page->InfoArea()->Text(), before + U("\r\nHID：USB已拔出"));
    EXPECT_FALSE(m_page->IsUsbOpen());

    std::string error;
    ASSERT_TRUE(m_folder.Plug("hidraw0", hidtest::kVendor64Descriptor, 0x4159, 0x434C, "Lock Config Board", error));
    ASSERT_TRUE(WaitUntil([&] { return m_page->IsUsbOpen(); }));
    EXPECT_TRUE(m_page->InfoArea()->Text().endsWith(U("\r\nHID：USB已连接")));
    // One unplugging can be announced twice, by the node and by its class entry, yet the page must
    // tell it once.
    EXPECT_EQ(m_page->InfoArea()->Text().count(U("HID：USB已拔出")), 1);
}

TEST_F(UsbPageTest, AMarkupProductStringShowsAsItStands) {
    const QString markup = uikit::testing::MarkupText();
    std::string error;
    // This node arrives after the page was built; OnFind lists the devices afresh and so picks it
    // up.
    ASSERT_TRUE(m_folder.Plug("hidraw2", hidtest::kVendor64Descriptor, 0x1234, 0x0001, markup.toStdString(), error));
    m_page->OnFind();
    const int index = Control<QComboBox>(1003)->findText(markup);
    ASSERT_GE(index, 0);
    // Qt draws a tooltip as rich text when its text looks like markup, so the test checks the tip
    // as shown, not the stored string.
    EXPECT_TRUE(uikit::testing::ShownToolTip(Control<QComboBox>(1003)->itemData(index, Qt::ToolTipRole).toString())
                    .contains(markup));
    EXPECT_TRUE(m_page->InfoArea()->Text().contains(markup));
}

TEST_F(UsbPageTest, IdsAndSendTextAreStoredAtTheEnd) {
    m_page->OnFind();
    // Choosing the keyboard is enough for its ids to be stored; no device is opened in this test.
    Control<QComboBox>(1003)->setCurrentIndex(1);
    Control<QPlainTextEdit>(1017)->setPlainText(QStringLiteral("AA 55"));
    // The settings are written as the page is destroyed, so they can be loaded only after this.
    m_page.reset();
    quillon::UsbSettings ids;
    ASSERT_EQ(quillon::LoadSettings(ids), quillon::SettingsStatus::Ok);
    EXPECT_EQ(ids, (quillon::UsbSettings{0xC31C, 0x046D, 0x0105}));
    quillon::SendTextSettings text{quillon::SendPage::Usb, {}};
    quillon::LoadSettings(text);
    EXPECT_EQ(text.text, QStringLiteral("AA 55"));
}

// A simulated board whose node lives in a FUSE mount of its own (as locksim serves it): changes
// inside the mount raise no inotify event, so the page learns of the board from its sysfs entry.
class UsbPageMountTest : public SettingsTest {};

TEST_F(UsbPageMountTest, BoardInAMountOfItsOwnIsSeenGoingAndComing) {
    hidtest::TempDir tmp;
    platform::FakeHidDevice fake;
    std::string error;
    if (!fake.Start(tmp / "dev", "hidraw0", error))
        GTEST_SKIP() << "FUSE cannot be mounted here, so the hidraw path is not tested: " << error;
    // Kept for both calls of AddFakeHidraw, so the board that comes back has the same ids and the
    // same place as the one that left.
    const platform::FakeHidrawEntry entry{.name = "hidraw0",
                                          .vendorId = 0x4159,
                                          .productId = 0x434C,
                                          .reportDescriptor = hidtest::kVendor64Descriptor,
                                          .product = "Lock Config Board"};
    platform::AddFakeHidraw(tmp / "sys", entry);
    // Declared after fake and tmp, so the page is destroyed first and its threads end before the
    // mount and the folders go.
    CUsbDlg page(nullptr, {tmp / "sys", tmp / "dev"});
    page.OnFind();
    page.OnOpenClose();
    ASSERT_TRUE(page.IsUsbOpen());

    ASSERT_TRUE(fake.Remove());
    platform::RemoveFakeHidraw(tmp / "sys", "hidraw0");
    ASSERT_TRUE(WaitUntil([&] { return !page.IsUsbOpen(); }));
    EXPECT_TRUE(page.InfoArea()->Text().endsWith(U("\r\nHID：USB已拔出")));

    // The node is restored before the sysfs entry is added: the entry is what tells the page, and
    // by then there must be a node to open.
    ASSERT_TRUE(fake.Restore());
    platform::AddFakeHidraw(tmp / "sys", entry);
    ASSERT_TRUE(WaitUntil([&] { return page.IsUsbOpen(); }));
    EXPECT_TRUE(page.InfoArea()->Text().endsWith(U("\r\nHID：USB已连接")));
    ASSERT_TRUE(fake.WaitForWaitingReaders(1));
    ASSERT_TRUE(fake.PushInput(Bytes{'o', 'k'}));
    ASSERT_TRUE(WaitUntil([&] { return page.ReportArea()->Total() == 2; }));
}

// Two identical boards that differ only in their serials: the list tells them apart, and the
// one opened is found again under another node while the other takes its node and port.
TEST_F(UsbPageMountTest, TheBoardOpenedIsReopenedUnderAnotherNodeAndTheIdenticalOneIsLeft) {
    hidtest::FakeHidFolder folder;
    std::string error;
    // Ids, descriptor and product name are the same on every call; only node, serial and port
    // vary.
    const auto plug = [&](const char* name, const char* serial, const char* port) {
        return folder.Plug(name, hidtest::kVendor64Descriptor, 0x4159, 0x434C, "Lock Config Board", error, serial, port);
    };
    if (!plug("hidraw0", "0041", "1-2") || !plug("hidraw2", "0042", "1-3"))
        GTEST_SKIP() << "FUSE cannot be mounted here, so the hidraw path is not tested: " << error;
    CUsbDlg page(nullptr, folder.Sources());
    page.OnFind();
    auto* list = uikit::testing::FindControl<QComboBox>(page, 1003);
    ASSERT_EQ(list->count(), 2);
    const QString tip0 = list->itemData(0, Qt::ToolTipRole).toString();
    const QString tip1 = list->itemData(1, Qt::ToolTipRole).toString();
    EXPECT_EQ(tip0, U("hidraw0 — Lock Config Board, 4159:434c, serial 0041, port 1-2\n"
                      "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0"));
    // Cutting the first 7 characters drops \"hidraw0\" and \"hidraw2\", so the tips must differ in
    // more than the node name.
    EXPECT_NE(tip0.mid(7), tip1.mid(7));
    page.OnOpenClose();
    ASSERT_TRUE(page.IsUsbOpen());

    folder.Unplug("hidraw0");
    folder.Unplug("hidraw2");
    ASSERT_TRUE(WaitUntil([&] { return !page.IsUsbOpen(); }));
    ASSERT_TRUE(plug("hidraw0", "0042", "1-2"));  // the other board, in our node and port
    // There is no event to wait for when nothing should happen, so the page gets 300 ms to handle
    // the arrival, and wrongly open, before the check.
    uikit::testing::Pump(300);
    EXPECT_FALSE(page.IsUsbOpen());
    EXPECT_FALSE(page.InfoArea()->Text().endsWith(U("\r\nHID：USB已连接")));

    // Node and port both differ from those first opened, the port being the other board's old one.
    // Only serial 0041 can make the match.
    ASSERT_TRUE(plug("hidraw5", "0041", "1-3"));
    ASSERT_TRUE(WaitUntil([&] { return page.IsUsbOpen(); }));
    EXPECT_TRUE(page.InfoArea()->Text().endsWith(U("\r\nHID：USB已连接")));
    // Both boards were unplugged, but only the opened one's leaving is told.
    EXPECT_EQ(page.InfoArea()->Text().count(U("HID：USB已拔出")), 1);
    ASSERT_TRUE(folder.Fake("hidraw5").WaitForWaitingReaders(1));
    ASSERT_TRUE(folder.Fake("hidraw5").PushInput(Bytes{'o', 'k'}));
    ASSERT_TRUE(WaitUntil([&] { return page.ReportArea()->Total() == 2; }));
}
