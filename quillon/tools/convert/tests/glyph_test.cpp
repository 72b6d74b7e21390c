#include "glyph.h"
#include "glyphfonts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace quillon;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The rows of one character straight from the unifont source the tables are made from.
Bytes UnifontRows(const std::string& code) {
    std::ifstream in(UNIFONT_HEX);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(code + ":", 0) != 0)
            continue;
        Bytes rows;
        for (std::size_t i = code.size() + 1; i + 1 < line.size(); i += 2)
            rows.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
        return rows;
    }
    return {};
}

}  // namespace

TEST(Glyph, OutputListsBytesAndComplements) {
    // A font whose only glyph is the letter A.
    std::vector<std::uint8_t> ascii(256 * 16, 0);
    const Bytes a = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};
    std::copy(a.begin(), a.end(), ascii.begin() + 'A' * 16);
    const Glyph glyph = MakeGlyph("A", GlyphFonts{ascii, {}, {}, {}});
    EXPECT_EQ(glyph.width, 8);
    EXPECT_EQ(glyph.bytes, a);
    EXPECT_TRUE(glyph.Pixel(0, 5));  // the leftmost column is part of the glyph
    EXPECT_FALSE(glyph.Pixel(7, 5));
    EXPECT_EQ(GlyphOutputText(glyph),
              "字节正序输出：\r\n"
              "0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00 "
              "\r\n\r\n字节反序输出：\r\n"
              "0xFF, 0xFF, 0xEF, 0xC7, 0x93, 0x39, 0x39, 0x01, 0x39, 0x39, 0x39, 0x39, 0xFF, 0xFF, 0xFF, 0xFF ");
}

TEST(Glyph, BuiltInTablesHoldTheUnifontGlyphs) {
    const GlyphFonts fonts = BuiltInGlyphFonts();
    struct Case {
        const char* ansi;     // GBK bytes of the character
        const char* unicode;  // its unifont code
        int width;
    } cases[] = {{"A", "0041", 8}, {"\xB4\xAE", "4E32", 16} /* 串 */, {"\xBF\xDA", "53E3", 16} /* 口 */,
                 {"\xA3\xC1", "FF21", 16} /* full-width A */};
    for (const auto& c : cases) {
        const Glyph glyph = MakeGlyph(c.ansi, fonts);
        EXPECT_TRUE(glyph.found) << c.unicode;
        EXPECT_EQ(glyph.width, c.width) << c.unicode;
        EXPECT_EQ(glyph.bytes, UnifontRows(c.unicode)) << c.unicode;
    }
    // The blank ideographic space is a glyph of its own, not a missing one.
    const Glyph space = MakeGlyph("\xA1\xA1", fonts);
    EXPECT_TRUE(space.found);
    EXPECT_EQ(space.bytes, Bytes(32, 0));
}

TEST(Glyph, HalfWidthGlyphIsCentredInTheChineseCell) {
    const Glyph alpha = MakeGlyph("\xA6\xA1", BuiltInGlyphFonts());  // Greek capital alpha, 8 pixels wide in unifont
    const Bytes rows = UnifontRows("0391");
    ASSERT_EQ(rows.size(), 16u);
    ASSERT_EQ(alpha.bytes.size(), 32u);
    for (std::size_t row = 0; row < 16; ++row) {
        const unsigned cell = static_cast<unsigned>(alpha.bytes[row * 2] << 8 | alpha.bytes[row * 2 + 1]);
        EXPECT_EQ(cell, static_cast<unsigned>(rows[row]) << 4) << row;
    }
}

TEST(Glyph, CharactersWithoutCellGiveBlankMissingGlyph) {
    const GlyphFonts fonts = BuiltInGlyphFonts();
    // A GBK character outside GB2312, an unassigned GB2312 cell, an empty row, a lone lead byte.
    for (const char* ansi : {"\x81\x40", "\xA2\xA1", "\xAA\xA1", "\xB4"}) {
        const Glyph glyph = MakeGlyph(ansi, fonts);
        EXPECT_FALSE(glyph.found) << ansi;
        EXPECT_EQ(glyph.width, 16);
        EXPECT_EQ(glyph.bytes, Bytes(32, 0));
    }
    const Glyph empty = MakeGlyph("", fonts);
    EXPECT_EQ(empty.width, 8);
    EXPECT_EQ(empty.bytes, Bytes(16, 0));
}
