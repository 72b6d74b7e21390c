/*
 * Drives the encoding page through its child widgets and reads the result back as plain text.
 * Widgets are found by object name, "id" plus a number. Changing the input or checking a style
 * button rebuilds the output during the call, so it can be read at once.
 */
#include "unicodedlg.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

class EncodingPage : public ::testing::Test {
protected:
    QPlainTextEdit* Edit(int id) { return page.findChild<QPlainTextEdit*>(QStringLiteral("id%1").arg(id)); }
    QString Output() { return Edit(1008)->toPlainText(); }

    CUnicode page;
};

}  // namespace

TEST_F(EncodingPage, MixedTextInEveryCodePage) {
    Edit(1009)->setPlainText(QStringLiteral("中A€\n"));
    page.findChild<QRadioButton*>(QStringLiteral("id1179"))->setChecked(true);
    // UTF-7 writes the first character as "+Ti0-", closed by 2D because the A after it could be
    // read as base64. The euro's "+IKw" needs no 2D before the CR.
    EXPECT_EQ(Output(), QStringLiteral("ANSI编码：\nD6 D0 41 80 0D 0A\n\n"
                                       "OEM编码：\nD6 D0 41 80 0D 0A\n\n"
                                       "Macintosh编码：\nD6 D0 41 3F 0D 0A\n\n"
                                       "UTF7编码：\n2B 54 69 30 2D 41 2B 49 4B 77 0D 0A\n\n"
                                       "UTF8编码：\nE4 B8 AD 41 E2 82 AC 0D 0A\n\n"
                                       "UNICODE编码(16位，小端模式)：\n4E2D 0041 20AC 000D 000A\n\n"));
}

TEST_F(EncodingPage, StyleChangeRebuildsAndClearEmptiesBoth) {
    EXPECT_TRUE(page.findChild<QRadioButton*>(QStringLiteral("id1058"))->isChecked());
    Edit(1009)->setPlainText(QStringLiteral("A€"));
    // Here the base64 run reaches the end of the text and is closed with 2D.
    EXPECT_TRUE(Output().contains(QStringLiteral("UTF7编码：\n0x41,0x2B,0x49,0x4B,0x77,0x2D\n")));
    page.findChild<QRadioButton*>(QStringLiteral("id1059"))->setChecked(true);
    EXPECT_TRUE(Output().contains(QStringLiteral("UTF8编码：\n41,E2,82,AC\n")));
    EXPECT_TRUE(Output().endsWith(QStringLiteral("0041,20AC\n\n")));

    page.findChild<QPushButton*>(QStringLiteral("id1013"))->click();
    EXPECT_TRUE(Edit(1009)->toPlainText().isEmpty());
    EXPECT_TRUE(Output().isEmpty());
}
