// Qt's own texts in the programs' language, whatever language the desktop is set to. The suite
// runs once per desktop setting (see the CMake file); the system locale comes from its environment.
#include "language.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "filedialog.h"

namespace {

QStringList ButtonTexts(const QWidget& window) {
    QStringList texts;
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>())
        texts << button->text();
    return texts;
}

}  // namespace

TEST(ProgramLanguage, IsChineseInTheScriptOfTheDesktop) {
    const std::pair<const char*, const char*> cases[] = {
        {"C", "zh_CN"},     {"en_US", "zh_CN"}, {"de_DE", "zh_CN"}, {"zh_CN", "zh_CN"},
        {"zh_SG", "zh_CN"}, {"zh_TW", "zh_TW"}, {"zh_HK", "zh_TW"}, {"zh_Hant_MO", "zh_TW"},
    };
    for (const auto& [system, program] : cases)
        EXPECT_EQ(uikit::ProgramLocale(QLocale(QString::fromLatin1(system))).name(), QString::fromLatin1(program))
            << system;
}

TEST(ProgramLanguage, QtsDialogsSpeakChinese) {
    ASSERT_TRUE(uikit::UseProgramLanguage(*QCoreApplication::instance()))
        << "Qt's translations are missing (qt6-translations-l10n)";
    EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));

    QMessageBox box(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("x"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(ButtonTexts(box), QStringList({QStringLiteral("确定"), QStringLiteral("取消")}));

    QFileDialog open;
    uikit::PrepareFileDialog(open, {false, QStringLiteral("hex"), QStringLiteral("HEX Files (*.hex)|*.hex;||"), {}});
    open.show();
    EXPECT_EQ(open.windowTitle(), QStringLiteral("打开"));
    EXPECT_EQ(open.findChild<QLabel*>(QStringLiteral("lookInLabel"))->text(), QStringLiteral("查找范围："));
    EXPECT_EQ(open.findChild<QLabel*>(QStringLiteral("fileNameLabel"))->text(), QStringLiteral("文件名称(&N)："));
    EXPECT_TRUE(ButtonTexts(open).contains(QStringLiteral("打开(&O)"))) << ButtonTexts(open).join(u'|').toStdString();
    EXPECT_TRUE(ButtonTexts(open).contains(QStringLiteral("取消")));

    QFileDialog save;
    uikit::PrepareFileDialog(save, {true, QStringLiteral("txt"), QStringLiteral("*.txt|*.txt||"), {}});
    save.show();
    EXPECT_EQ(save.windowTitle(), QStringLiteral("另存为"));
}
