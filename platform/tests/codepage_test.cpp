#include "codepage.h"

#include <gtest/gtest.h>

#include <QStringDecoder>

using platform::CodePage;

TEST(CodePage, GbkRoundTripsChineseAndKeepsLineEnds) {
    const QString text = QStringLiteral("12:00:01 启动自动测试\r\n");
    const QByteArray gbk = platform::EncodeText(text);
    // 启 = C6 F4, 动 = B6 AF in GBK; the ASCII part and CRLF pass through unchanged.
    EXPECT_EQ(gbk, QByteArray("12:00:01 \xC6\xF4\xB6\xAF\xD7\xD4\xB6\xAF\xB2\xE2\xCA\xD4\r\n"));
    EXPECT_EQ(platform::DecodeText(gbk), text);
    EXPECT_EQ(platform::EncodeText(text, CodePage::Utf8), text.toUtf8());
}

TEST(CodePage, EveryPageEncodesKnownBytes) {
    const QString mixed = QStringLiteral("中A€\r\n");
    struct Case {
        CodePage page;
        QString text;
        QByteArray bytes;
    } cases[] = {
        {CodePage::Gbk, mixed, QByteArray("\xD6\xD0" "A\x80\r\n")},
        {CodePage::Utf8, mixed, QByteArray("\xE4\xB8\xAD" "A\xE2\x82\xAC\r\n")},
        // UTF-7: the run of base64 ends with '-' where a base64 letter or the end follows.
        {CodePage::Utf7, mixed, QByteArray("+Ti0-A+IKw\r\n")},
        {CodePage::Utf7, QStringLiteral("A€"), QByteArray("A+IKw-")},
        // Simplified Chinese Mac: GB2312 pairs, no euro, its own single bytes and two pairs of its own.
        {CodePage::MacChineseSimp, mixed, QByteArray("\xD6\xD0" "A?\r\n")},
        {CodePage::MacChineseSimp, QStringLiteral("©™\u00A0"), QByteArray("\xFD\xFE\xA0")},
        // Characters GB2312 holds keep their pair; the single bytes for them still read back.
        {CodePage::MacChineseSimp, QStringLiteral("ü…"), QByteArray("\xA8\xB9\xA1\xAD")},
        {CodePage::MacChineseSimp, QStringLiteral("\u00B7\u2014"), QByteArray("\xA1\xA4\xA1\xAA")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::EncodeText(c.text, c.page), c.bytes) << int(c.page) << " " << c.text.toStdString();
        if (!c.bytes.contains('?')) {
            EXPECT_EQ(platform::DecodeText(c.bytes, c.page), c.text) << int(c.page) << " " << c.text.toStdString();
        }
    }
    EXPECT_EQ(platform::DecodeText(QByteArray("\x80\xFF"), CodePage::MacChineseSimp), QStringLiteral("ü…"));
}

TEST(CodePage, GbkReadsAsTheConverterDoesWithAndWithoutPairs) {
    QByteArray ascii;
    for (int c = 0; c < 0x80; ++c)
        ascii += static_cast<char>(c);
    const QByteArray cases[] = {ascii, QByteArray(), ascii + "\xD6\xD0", QByteArray("\x80") + ascii, "AB\xD6"};
    for (const QByteArray& bytes : cases) {
        QStringDecoder gbk("GBK");
        EXPECT_EQ(platform::DecodeText(bytes, CodePage::Gbk), gbk.decode(bytes)) << bytes.toHex().toStdString();
    }
    EXPECT_EQ(platform::DecodeText(ascii, CodePage::Gbk).size(), 0x80);
}
