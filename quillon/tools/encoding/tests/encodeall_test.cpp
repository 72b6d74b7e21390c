/*
 * Compares the whole report of EncodeAll with expected text, using stub encoders so that no real
 * code page is involved. LowBytes feeds the format test, where Listing assembles the expected
 * report from headings and value lists; a second stub returns a tag byte for each encoding to
 * prove the pairing.
 */
#include "encodeall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillon;

namespace {

// Every byte encoding gives the low bytes of the text's code units.
std::vector<std::uint8_t> LowBytes(TextEncoding, std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (char16_t c : text)
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    return bytes;
}

// One byte list serves five sections because LowBytes ignores the encoding. An empty list still
// leaves the heading, an empty value line and the blank line.
std::string Listing(const std::string& bytes, const std::string& units) {
    std::string out;
    for (const char* heading : {"ANSI编码：", "OEM编码：", "Macintosh编码：", "UTF7编码：", "UTF8编码："})
        out += std::string(heading) + "\r\n" + bytes + "\r\n\r\n";
    return out + "UNICODE编码(16位，小端模式)：\r\n" + units + "\r\n\r\n";
}

}  // namespace

TEST(EncodeAll, HeadingsAndValuesInEveryStyle) {
    struct Case {
        std::u16string text;
        ValueStyle style;
        std::string bytes, units;
    } cases[] = {
        {u"", ValueStyle::Prefixed, "", ""},
        {u"A", ValueStyle::Prefixed, "0x41", "0x0041"},
        {u"AB", ValueStyle::Prefixed, "0x41,0x42", "0x0041,0x0042"},
        {u"AB", ValueStyle::Comma, "41,42", "0041,0042"},
        {u"AB", ValueStyle::Blank, "41 42", "0041 0042"},
        {u"\u4E2D", ValueStyle::Comma, "2D", "4E2D"},  // code units as numbers, not byte pairs
        {u"\r\n", ValueStyle::Blank, "0D 0A", "000D 000A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeAll(c.text, c.style, LowBytes), Listing(c.bytes, c.units));
}

TEST(EncodeAll, EachHeadingListsItsOwnEncoding) {
    const auto tagged = [](TextEncoding e, std::u16string_view) {
        // Ansi gives A0 and Utf8 gives A4, so two swapped sections would fail.
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(0xA0 + static_cast<int>(e))};
    };
    // The last value, 0078, comes from the text itself and not from the encoder.
    EXPECT_EQ(EncodeAll(u"x", ValueStyle::Blank, tagged),
              "ANSI编码：\r\nA0\r\n\r\nOEM编码：\r\nA1\r\n\r\nMacintosh编码：\r\nA2\r\n\r\nUTF7编码：\r\nA3\r\n\r\n"
              "UTF8编码：\r\nA4\r\n\r\nUNICODE编码(16位，小端模式)：\r\n0078\r\n\r\n");
}
