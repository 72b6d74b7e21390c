#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>

#include "automationids.h"
#include "dlgpair.h"
#include "dlgscan.h"
#include "dlgvisible.h"

namespace {

template <typename T = QWidget>
T* In(const QWidget& dialog, int id) {
    return dialog.findChild<T*>(QStringLiteral("id%1").arg(id));
}

}  // namespace

TEST(ScanDialog, OpensWithTheDefaultsAndHandsTheBoxesOverOneToOne) {
    CDlgScan dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("扫描远程蓝牙设备"));
    struct Box {
        int id;
        const char16_t* caption;
        bool ticked;
    };
    const Box boxes[] = {
        {1015, u"fReturnAuthenticated 返回已配对的设备", true},  {1016, u"fReturnRemembered 返回本机记住的设备", true},
        {1017, u"fReturnUnknown 返回未知的设备", true},         {1018, u"fReturnConnected 返回已经连接的设备", true},
        {1019, u"fIssueInquiry 做一次全新扫描", true},          {1020, u"fAddNewDeviceWizard 首先显示添加新设备", true},
        {1021, u"fSkipServicesPage 不显示“服务”页面", false},   {1022, u"fForceAuthentication 强制配对", false},
        {1023, u"fShowAuthenticated 显示已配对设备", true},      {1024, u"fShowRemembered 显示已经被本机记住的设备", true},
        {1025, u"fShowUnknown 显示未知设备", true},
    };
    for (const Box& b : boxes) {
        auto* box = In<QCheckBox>(dialog, b.id);
        ASSERT_NE(box, nullptr) << b.id;
        EXPECT_EQ(box->text(), QString::fromUtf16(b.caption)) << b.id;
        EXPECT_EQ(box->isChecked(), b.ticked) << b.id;
    }
    EXPECT_TRUE(In<QRadioButton>(dialog, 1012)->isChecked());
    EXPECT_EQ(In<QRadioButton>(dialog, 1011)->text(), QStringLiteral("使用 WinSock 扫描"));
    EXPECT_EQ(In<QRadioButton>(dialog, 1013)->text(), QStringLiteral("使用函数 BluetoothSelectDevices(会出现界面)"));
    auto* time = In<QSpinBox>(dialog, 1026);
    EXPECT_EQ(time->value(), 30);
    // 1 to 45 units are accepted, nothing beyond.
    time->setValue(0);
    EXPECT_EQ(time->value(), 1);
    time->setValue(46);
    EXPECT_EQ(time->value(), 45);

    btassist::SearchOptions defaults = CDlgScan().Options();
    EXPECT_EQ(defaults.method, btassist::SearchMethod::FindDevices);
    EXPECT_EQ(defaults.cTimeoutMultiplier, 30);
    // Each box reaches its own field.
    In<QRadioButton>(dialog, 1013)->setChecked(true);
    In<QCheckBox>(dialog, 1016)->setChecked(false);
    In<QCheckBox>(dialog, 1022)->setChecked(true);
    In<QCheckBox>(dialog, 1025)->setChecked(false);
    const btassist::SearchOptions o = dialog.Options();
    EXPECT_EQ(o.method, btassist::SearchMethod::SelectDevices);
    EXPECT_EQ(o.cTimeoutMultiplier, 45);
    EXPECT_TRUE(o.fReturnAuthenticated);
    EXPECT_FALSE(o.fReturnRemembered);
    EXPECT_TRUE(o.fForceAuthentication);
    EXPECT_FALSE(o.fShowUnknown);
    EXPECT_TRUE(o.fShowRemembered);
}

TEST(VisibilityDialog, OpensWithTheRadiosStatesUnderTheConnectionRule) {
    struct Case {
        bool connectable, discoverable;
        bool discoverableTicked, discoverableEnabled;
    };
    const Case cases[] = {{true, true, true, true}, {true, false, false, true}, {false, false, false, false},
                          {false, true, false, false}};
    for (const Case& c : cases) {
        CDlgVisible dialog(c.connectable, c.discoverable);
        EXPECT_EQ(In<QCheckBox>(dialog, 1009)->isChecked(), c.connectable);
        EXPECT_EQ(In<QCheckBox>(dialog, 1008)->isChecked(), c.discoverableTicked) << c.connectable << c.discoverable;
        EXPECT_EQ(In<QCheckBox>(dialog, 1008)->isEnabled(), c.discoverableEnabled);
        EXPECT_EQ(dialog.Discoverable(), c.discoverableTicked);
    }
    CDlgVisible dialog(true, true);
    In<QCheckBox>(dialog, 1009)->setChecked(false);
    EXPECT_FALSE(dialog.Connectable());
    EXPECT_FALSE(dialog.Discoverable());
    In<QCheckBox>(dialog, 1009)->setChecked(true);
    EXPECT_FALSE(dialog.Discoverable()) << "ticking it again leaves the other box clear";
    EXPECT_TRUE(In<QCheckBox>(dialog, 1008)->isEnabled());
}

TEST(OptionDialogs, CarryTheirNumbersTitlesAndAutomationIds) {
    const AutomationIdsOn ids;
    CDlgScan scan;
    CDlgVisible visible(true, false);
    CDlgPairSend send;
    CDlgPairRecv recv;
    EXPECT_EQ(WithoutAutomationId({{&scan, 131}, {&visible, 130}, {&send, 132}, {&recv, 133}}), QStringList());
    EXPECT_EQ(visible.windowTitle(), QStringLiteral("设置本地蓝牙设备"));
    EXPECT_EQ(send.findChild<QLabel*>(QStringLiteral("note"))->text(), QStringLiteral("说明：本地设备向远程设备发送配对请求"));
    EXPECT_EQ(recv.windowTitle(), QStringLiteral("自动回复配对请求"));
}
