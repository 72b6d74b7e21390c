#include "portmonitordialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "codepage.h"
#include "controls.h"
#include "eventloop.h"
#include "listctrlex.h"
#include "messagebox.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class MonitorPseudoWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_previousDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    }
    void TearDown() override { QDir::setCurrent(m_previousDir); }

    template <typename T> T* Control(int id) { return uikit::testing::Control<T>(m_dialog, id); }
    QPushButton* Button(int id) { return Control<QPushButton>(id); }
    CListCtrlEx* List() { return Control<CListCtrlEx>(1085); }
    std::vector<std::string> Row(int row) {
        std::vector<std::string> cells;
        for (int column = 0; column < 4; ++column)
            cells.push_back(List()->Text(row, column).toStdString());
        return cells;
    }
    // Everything a page sends, through the interface the pages hold.
    void SendAllThree() {
        MonitorSink& sink = m_dialog;
        const Bytes bytes{0x41, 0x42, 0x43};
        sink.MonitorState(true);
        sink.MonitorSent(bytes.data(), bytes.size());
        sink.MonitorReceived(bytes.data(), bytes.size());
    }

    QTemporaryDir m_dir;
    QString m_previousDir;
    uikit::MessageRecorder m_messages;
    CPortMonitorDialog m_dialog{QStringLiteral("COM1"), QStringLiteral("伪串口监视器")};
};

}  // namespace

TEST_F(MonitorPseudoWindow, StartsIdleWithPortAndTitle) {
    EXPECT_EQ(m_dialog.windowTitle(), QStringLiteral("伪串口监视器"));
    EXPECT_EQ(Control<QLabel>(1087)->text(), QStringLiteral("正在被监视的端口：COM1"));
    const std::pair<int, const char*> captions[] = {
        {1007, "启动监视"}, {1012, "停止监视"}, {1013, "清空"}, {1014, "保存记录"}};
    for (const auto& [id, caption] : captions)
        EXPECT_EQ(Button(id)->text(), QString::fromUtf8(caption)) << id;
    EXPECT_EQ(Control<QCheckBox>(1010)->text(), QStringLiteral("HEX显示"));
    EXPECT_FALSE(Control<QCheckBox>(1010)->isChecked());
    EXPECT_TRUE(Button(1007)->isEnabled());
    EXPECT_FALSE(Button(1012)->isEnabled());
    EXPECT_EQ(List()->columnWidth(3), 573);
    EXPECT_FALSE(m_dialog.isModal());
}

TEST_F(MonitorPseudoWindow, KeepsAtMostSixtyThreeCharactersOfThePortName) {
    const QString longName(70, QLatin1Char('P'));
    CPortMonitorDialog dialog(longName, QStringLiteral("TCP监视器"));
    EXPECT_EQ(dialog.PortName(), longName.left(63));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("id1087"))->text(),
              QStringLiteral("正在被监视的端口：") + longName.left(63));
}

TEST_F(MonitorPseudoWindow, ThePortNameIsShownAsItStands) {
    const QString name = QStringLiteral("<b>bold</b>&amp;");
    CPortMonitorDialog dialog(name, QStringLiteral("TCP监视器"));
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("id1087"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), QStringLiteral("正在被监视的端口：") + name);
}

TEST_F(MonitorPseudoWindow, AddsRowsOnlyWhileShowing) {
    SendAllThree();
    EXPECT_EQ(List()->RowCount(), 0) << "not started yet";

    Button(1007)->click();
    EXPECT_FALSE(Button(1007)->isEnabled());
    EXPECT_TRUE(Button(1012)->isEnabled());
    SendAllThree();
    ASSERT_EQ(List()->RowCount(), 3);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"0000", "O", " - ", " - "}));
    EXPECT_EQ(Row(1), (std::vector<std::string>{"0001", "S", "0003", "CHR: ABC"}));
    EXPECT_EQ(Row(2), (std::vector<std::string>{"0002", "R", "0003", "CHR: ABC"}));

    Button(1012)->click();
    EXPECT_TRUE(Button(1007)->isEnabled());
    EXPECT_FALSE(Button(1012)->isEnabled());
    SendAllThree();
    EXPECT_EQ(List()->RowCount(), 3) << "stopped";

    Button(1007)->click();
    static_cast<MonitorSink&>(m_dialog).MonitorState(false);
    EXPECT_EQ(Row(3), (std::vector<std::string>{"0003", "C", " - ", " - "})) << "numbering goes on";
}

TEST_F(MonitorPseudoWindow, HexBoxSwitchesTheDataTextHoweverItIsTicked) {
    Button(1007)->click();
    const Bytes bytes{0x41, 0x42, 0x43};
    auto* box = Control<QCheckBox>(1010);
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"click", [&] { box->click(); }},
        {"setChecked", [&] { box->setChecked(!box->isChecked()); }},
        {"accessible toggle",
         [&] {
             QAccessibleInterface* access = QAccessible::queryAccessibleInterface(box);
             ASSERT_NE(access, nullptr);
             ASSERT_NE(access->actionInterface(), nullptr);
             access->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
         }},
    };
    for (const auto& [way, toggle] : ways) {
        m_dialog.OnClear();
        toggle();
        ASSERT_TRUE(box->isChecked()) << way;
        m_dialog.MonitorSent(bytes.data(), bytes.size());
        toggle();
        ASSERT_FALSE(box->isChecked()) << way;
        m_dialog.MonitorSent(bytes.data(), bytes.size());
        EXPECT_EQ(Row(0), (std::vector<std::string>{"0000", "S", "0003", "ASC: 41 42 43 "})) << way;
        EXPECT_EQ(Row(1), (std::vector<std::string>{"0001", "S", "0003", "CHR: ABC"})) << way;
    }
}

TEST_F(MonitorPseudoWindow, ClearNumbersFromZeroAgain) {
    Button(1007)->click();
    SendAllThree();
    Button(1013)->click();
    EXPECT_EQ(List()->RowCount(), 0);
    const std::uint8_t byte = 0x30;
    m_dialog.MonitorReceived(&byte, 1);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"0000", "R", "0001", "CHR: 0"}));
}

TEST_F(MonitorPseudoWindow, SavesTheRecordFileNamedAfterTheTitle) {
    CPortMonitorDialog tcp(QStringLiteral("S:4000 D:5000"), QStringLiteral("TCP监视器"));
    tcp.OnStartMonitor();
    const Bytes bytes{0x41, 0x42, 0x43};
    tcp.MonitorState(true);
    tcp.MonitorSent(bytes.data(), bytes.size());
    tcp.findChild<QPushButton*>(QStringLiteral("id1014"))->click();

    EXPECT_EQ(m_messages.Texts(), QStringList{QStringLiteral("保存当前监视器数据记录成功,并保存在该软件的当前目录！")});
    QFile file(m_dir.filePath(QStringLiteral("TCP监视器.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = platform::DecodeText(file.readAll());
    const QString blank = QStringLiteral(" ");
    EXPECT_TRUE(text.contains(QStringLiteral("ASC:当前数据为ASCII码") + blank.repeated(43) + QStringLiteral("\r\n")));
    EXPECT_FALSE(text.contains(QStringLiteral("ASC:当前数据为ASCII码") + blank.repeated(44)));
    EXPECT_TRUE(text.endsWith(QStringLiteral("0001") + blank.repeated(11) + QStringLiteral("S") + blank.repeated(13) +
                              QStringLiteral("0003") + blank.repeated(10) + QStringLiteral("CHR\r\n") +
                              blank.repeated(46) + QStringLiteral(": ABC")));
}

TEST_F(MonitorPseudoWindow, ReportsARecordFileThatCannotBeWritten) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("伪串口监视器.txt")));  // a folder in the file's place
    Button(1014)->click();
    ASSERT_EQ(m_messages.Messages().size(), 1u);
    EXPECT_EQ(m_messages.Messages()[0].kind, uikit::MessageKind::Error);
    EXPECT_TRUE(m_messages.Messages()[0].text.contains(QStringLiteral("伪串口监视器.txt")));
}

TEST_F(MonitorPseudoWindow, ClosingOnlyHidesAndKeepsTheRows) {
    m_dialog.show();
    Button(1007)->click();
    SendAllThree();
    m_dialog.close();
    EXPECT_FALSE(m_dialog.isVisible());
    m_dialog.show();
    EXPECT_EQ(List()->RowCount(), 3);
    EXPECT_TRUE(m_dialog.Showing());
}
