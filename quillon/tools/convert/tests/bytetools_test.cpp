#include "bytetools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace quillon;

TEST(ByteTools, ShowByteWritesAllThreeFields) {
    struct Case {
        std::uint8_t v;
        const char* binary;
        const char* decimal;
        const char* hex;
    } cases[] = {{0x00, "00000000", "0", "00"}, {0x81, "10000001", "129", "81"}, {0xA0, "10100000", "160", "A0"},
                 {0xFF, "11111111", "255", "FF"}, {0x0B, "00001011", "11", "0B"}};
    for (const auto& c : cases) {
        const ByteFields fields = ShowByte(c.v);
        EXPECT_EQ(fields.binary, c.binary) << int(c.v);
        EXPECT_EQ(fields.decimal, c.decimal) << int(c.v);
        EXPECT_EQ(fields.hex, c.hex) << int(c.v);
    }
}

TEST(ByteTools, FieldsAreReadAsTyped) {
    struct BinaryCase {
        std::u16string text;
        std::uint8_t v;
    } binary[] = {
        {u"10000001", 0x81}, {u"1010", 0xA0},      // short text: padded with zeros on the right
        {u"00000002", 0x02},                      // a digit's value is shifted by its position
        {u"00000011", 0x03}, {u"1x1", 0xA0},      // other characters count as 0
        {u"9", 0x80},                             // 9 << 7 keeps only its low bit in the byte
        {u"000000011", 0x01},                     // only the first eight characters
        {u"", 0x00},
    };
    for (const auto& c : binary)
        EXPECT_EQ(ParseBinary(c.text), c.v) << std::string(c.text.begin(), c.text.end());

    struct DecimalCase {
        std::u16string text;
        std::optional<std::uint8_t> v;
    } decimal[] = {
        {u"129", 129}, {u"255", 255}, {u"256", std::nullopt}, {u"300", std::nullopt},
        {u"-1", 255},  {u"-0", 0},     {u"", 0},                {u"abc", 0},
        {u"12x", 12},  {u" 7", 7},
    };
    for (const auto& c : decimal)
        EXPECT_EQ(ParseDecimal(c.text), c.v) << std::string(c.text.begin(), c.text.end());

    struct HexCase {
        const char* text;
        std::uint8_t v;
    } hex[] = {{"A", 0x00}, {"7f", 0x7F}, {"FF", 0xFF}, {"G1", 0x00}, {" 7f", 0x7F}, {"", 0x00}};
    for (const auto& c : hex)
        EXPECT_EQ(ParseHex(c.text), c.v) << c.text;
}

TEST(ByteTools, SegmentCodesForBothDisplayKinds) {
    struct Case {
        std::uint8_t s;
        const char* anode;
        const char* cathode;
    } cases[] = {{0x00, "FF", "00"}, {0x3F, "C0", "3F"}, {0x80, "7F", "80"}, {0xFF, "00", "FF"}};
    for (const auto& c : cases) {
        const SegmentCodeTexts codes = SegmentCodes(c.s);
        EXPECT_EQ(codes.commonAnode, c.anode);
        EXPECT_EQ(codes.commonCathode, c.cathode);
    }
}

// The two rows of the digit table describe the same sixteen patterns, one the complement of the other.
TEST(ByteTools, DigitTableRowsAreComplements) {
    const std::string table(SegmentDigitTable());
    auto codes = [&](const std::string& title) {
        std::vector<unsigned> values;
        std::size_t pos = table.find(title);
        EXPECT_NE(pos, std::string::npos) << title;
        pos = table.find("\r\n", pos) + 2;
        const std::size_t end = table.find("\r\n", pos);
        while (pos < end) {
            values.push_back(static_cast<unsigned>(std::strtoul(table.c_str() + pos, nullptr, 16)));
            pos = table.find(',', pos);
            pos = pos == std::string::npos || pos > end ? end : pos + 1;
        }
        return values;
    };
    const auto anode = codes("共阳极:0~F");
    const auto cathode = codes("共阴极:0~F");
    ASSERT_EQ(anode.size(), 16u);
    ASSERT_EQ(cathode.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(anode[i], 0xFFu - cathode[i]) << i;
    EXPECT_EQ(cathode[0], 0x3Fu);  // 0: segments a-f
    EXPECT_EQ(cathode[8], 0x7Fu);  // 8: a-g
}
