/*
 * Drives the configuration dialog through its child widgets and checks both the status text it
 * shows and what reaches the settings file. Controls are looked up by numeric id, or by object
 * name for the update server fields. The dialog shares the file and the defaults-restored flag
 * with the load and store functions the tests call directly. A successful restore sets the flag,
 * and the helper that plays the closing pages reads it to decide which groups to store.
 */
#include "softconfiguredlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "controls.h"
#include "settingsfixture.h"
#include "softsettings.h"

using namespace quillon;

namespace {

class SoftConfigureDialog : public SettingsTest {
protected:
    template <typename T> T* Control(int id) { return uikit::testing::Control<T>(m_dialog, id); }
    QCheckBox* Box() { return Control<QCheckBox>(1010); }
    QString Status() { return Control<QLabel>(1087)->text(); }
    void Click(int id) { Control<QPushButton>(id)->click(); }
    std::uint32_t StoredAutoUpdate() {
        // 99 is neither of the values the dialog stores, so a load that changed nothing would show
        // up in the result.
        AutoUpdateSettings values{99};
        EXPECT_EQ(LoadSettings(values), SettingsStatus::Ok);
        return values.value;
    }

    // Built before SetUp points XDG_CONFIG_HOME at the temporary folder, so the tests prepare the
    // file first and then show the dialog, which reads it at that point.
    CSoftConfigureDlg m_dialog;
};

// What the serial, USB, network and server pages store when they are destroyed.
void StorePagesAtExit(const QString& sendText) {
    // After a restore these groups must be skipped, or the values the pages still hold would
    // overwrite the defaults just written.
    if (!DefaultsRestored()) {
        StoreSettings(SerialSettings{57600, 7, 2, QStringLiteral("ttyUSB1"), QStringLiteral("ODD")});
        StoreSettings(UsbSettings{7, 8, 9});
        StoreSettings(IpAddressSettings{QStringLiteral("10.1.1.1")});
        StoreSettings(TcpPortSettings{1000, 1001});
        StoreSettings(UdpPortSettings{2000, 2001});
        StoreSettings(ServerPortSettings{3000});
    }
    // Stored whatever the flag says, so texts typed by the user outlive a restore.
    for (SendPage page : {SendPage::Com, SendPage::Usb, SendPage::Net, SendPage::Server})
        StoreSettings(SendTextSettings{page, sendText});
}

}  // namespace

TEST_F(SoftConfigureDialog, ShowsItsTexts) {
    m_dialog.show();
    EXPECT_EQ(m_dialog.windowTitle(), QStringLiteral("软件配置"));
    EXPECT_EQ(Box()->text(), QStringLiteral("自动检测新版本"));
    const std::pair<int, const char*> captions[] = {{1007, "配置"}, {1014, "恢复"}, {1012, "退出"}};
    for (const auto& [id, caption] : captions)
        EXPECT_EQ(Control<QPushButton>(id)->text(), QString::fromUtf8(caption)) << id;
}

TEST_F(SoftConfigureDialog, OpensTickedWhateverAutoUpdateHolds) {
    // With 0 stored, a ticked box proves that its state does not come from the file. Saving
    // without touching the box then turns the 0 into 1.
    ASSERT_EQ(StoreSettings(AutoUpdateSettings{0}), SettingsStatus::Ok);
    m_dialog.show();
    EXPECT_TRUE(Box()->isChecked());
    EXPECT_EQ(Status(), QStringLiteral("等待配置..."));

    Click(1007);
    EXPECT_EQ(StoredAutoUpdate(), 1u);
    EXPECT_EQ(Status(), QStringLiteral("配置成功，并在重启软件后生效！"));

    Box()->setChecked(false);
    Click(1007);
    EXPECT_EQ(StoredAutoUpdate(), 0u);
    EXPECT_FALSE(DefaultsRestored());

    m_dialog.hide();
    m_dialog.show();
    EXPECT_TRUE(Box()->isChecked()) << "opening again ticks the box again";
    EXPECT_EQ(Status(), QStringLiteral("等待配置..."));
}

TEST_F(SoftConfigureDialog, RestoreThenExitKeepsTheDefaultsButStoresTheSendTexts) {
    ASSERT_EQ(StoreSettings(AutoUpdateSettings{0}), SettingsStatus::Ok);
    // The flag is still false here, so this fills the groups with values that differ from the
    // defaults checked below.
    StorePagesAtExit(QStringLiteral("before"));
    m_dialog.show();
    Click(1014);
    EXPECT_EQ(Status(), QStringLiteral("恢复默认配置成功，并在重启软件后生效！"));
    EXPECT_TRUE(DefaultsRestored());
    m_dialog.hide();

    StorePagesAtExit(QStringLiteral("at exit"));

    EXPECT_EQ(StoredAutoUpdate(), 1u);
    // Each group is filled with values other than its defaults before loading, so a load that
    // reports Ok without writing anything cannot pass.
    SerialSettings serial{1, 1, 1, {}, {}};
    ASSERT_EQ(LoadSettings(serial), SettingsStatus::Ok);
    EXPECT_EQ(serial, SerialSettings{});
    UsbSettings usb{0, 0, 0};
    ASSERT_EQ(LoadSettings(usb), SettingsStatus::Ok);
    EXPECT_EQ(usb, UsbSettings{});
    IpAddressSettings address{{}};
    ASSERT_EQ(LoadSettings(address), SettingsStatus::Ok);
    EXPECT_EQ(address.text, QStringLiteral("192.168.1.218"));
    TcpPortSettings tcp{0, 0};
    ASSERT_EQ(LoadSettings(tcp), SettingsStatus::Ok);
    EXPECT_EQ(tcp, TcpPortSettings{});
    UdpPortSettings udp{0, 0};
    ASSERT_EQ(LoadSettings(udp), SettingsStatus::Ok);
    EXPECT_EQ(udp, UdpPortSettings{});
    ServerPortSettings server{0};
    ASSERT_EQ(LoadSettings(server), SettingsStatus::Ok);
    EXPECT_EQ(server.port, 8888u);
    for (SendPage page : {SendPage::Com, SendPage::Usb, SendPage::Net, SendPage::Server}) {
        SendTextSettings send{page, {}};
        ASSERT_EQ(LoadSettings(send), SettingsStatus::Ok);
        EXPECT_EQ(send.text, QStringLiteral("at exit"));
    }
}

TEST_F(SoftConfigureDialog, SaysSoWhenTheSettingsCannotBeWritten) {
    // A plain file sits where the settings folder belongs, so the folder cannot be created and
    // both buttons fail.
    QFile blocker(ConfigHome() + QStringLiteral("/Quillon"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_dialog.show();

    Click(1007);
    EXPECT_EQ(Status(), QStringLiteral("配置失败，无法写入配置文件！"));
    Click(1014);
    EXPECT_EQ(Status(), QStringLiteral("恢复默认配置失败，无法写入配置文件！"));
    EXPECT_FALSE(DefaultsRestored()) << "nothing was restored, so the pages' settings are still stored at exit";
}

TEST_F(SoftConfigureDialog, ExitClosesTheDialogWithoutStoring) {
    m_dialog.open();
    ASSERT_TRUE(m_dialog.isVisible());
    Click(1012);
    EXPECT_FALSE(m_dialog.isVisible());
    EXPECT_EQ(m_dialog.result(), QDialog::Rejected);
    // No file at all means that opening the dialog does not write one either.
    EXPECT_FALSE(QFile::exists(SettingsFilePath()));
}

TEST_F(SoftConfigureDialog, ShowsAndStoresTheUpdateServers) {
    ASSERT_EQ(StoreSettings(UpdateServerSettings{QStringLiteral("http://a.test"), {}, QStringLiteral("d"),
                                                 QStringLiteral("MARKER1")}),
              SettingsStatus::Ok);
    m_dialog.show();
    auto* primary = m_dialog.findChild<QLineEdit*>(QStringLiteral("updatePrimary"));
    auto* secondary = m_dialog.findChild<QLineEdit*>(QStringLiteral("updateSecondary"));
    ASSERT_NE(primary, nullptr);
    ASSERT_NE(secondary, nullptr);
    EXPECT_EQ(primary->text(), QStringLiteral("http://a.test"));
    // The blanks around the address are dropped when it is stored.
    secondary->setText(QStringLiteral(" http://b.test:81 "));
    // The version number follows the marker word at byte 7: a longer word cannot be typed.
    auto* marker = m_dialog.findChild<QLineEdit*>(QStringLiteral("updateMarker"));
    ASSERT_NE(marker, nullptr);
    // Emptied first, because the stored word already equals the expected result. The eight
    // characters inserted next are cut to seven, giving "MARKER1" again.
    marker->clear();
    marker->insert(QStringLiteral("MARKER12"));
    Click(1007);
    UpdateServerSettings read;
    ASSERT_EQ(LoadSettings(read), SettingsStatus::Ok);
    EXPECT_EQ(read, (UpdateServerSettings{QStringLiteral("http://a.test"), QStringLiteral("http://b.test:81"),
                                          QStringLiteral("d"), QStringLiteral("MARKER1")}));
}
