#include "codepage.h"

#include <gtest/gtest.h>

using platform::CodePage;

TEST(CodePage, GbkRoundTripsChineseAndKeepsLineEnds) {
    const QString text = QStringLiteral("12:00:01 启动自动测试\r\n");
    const QByteArray gbk = platform::EncodeText(text);
    // 启 = C6 F4, 动 = B6 AF in GBK; the ASCII part and CRLF pass through unchanged.
    EXPECT_EQ(gbk, QByteArray("12:00:01 \xC6\xF4\xB6\xAF\xD7\xD4\xB6\xAF\xB2\xE2\xCA\xD4\r\n"));
    EXPECT_EQ(platform::DecodeText(gbk), text);
    EXPECT_EQ(platform::EncodeText(text, CodePage::Utf8), text.toUtf8());
}
