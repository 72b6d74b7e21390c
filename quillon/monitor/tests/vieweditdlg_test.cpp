#include "vieweditdlg.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>

TEST(MonitorPreviewWindow, ShowsTheHintInBoldBlueUntilTextArrives) {
    CViewEditDlg preview(QStringLiteral("串口监视数据预览"));
    auto* edit = preview.findChild<QPlainTextEdit*>(QStringLiteral("id1008"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("串口监视数据预览"));
    EXPECT_FALSE(preview.isModal());
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("点击监视数据列表的某一项，将在当前文本框显示完整的数据！"));
    EXPECT_EQ(edit->font().family(), QStringLiteral("宋体"));
    EXPECT_EQ(edit->font().pixelSize(), 16);
    EXPECT_TRUE(edit->font().bold());
    EXPECT_EQ(edit->palette().color(QPalette::Active, QPalette::Text), QColor(0, 0, 255));

    const QString texts[] = {QStringLiteral("ASC: 41 42 43 "), QStringLiteral("CHR: 中文\r\n第二行"), QString()};
    for (const QString& text : texts) {
        preview.SetPreviewText(text);
        EXPECT_EQ(edit->toPlainText(), QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
    EXPECT_TRUE(edit->toPlainText().isEmpty()) << "an empty text empties the preview";
}
