#include "glyph.h"

#include <cstdio>

namespace quillon {

namespace {

constexpr std::size_t kAsciiGlyphBytes = 16;
constexpr std::size_t kChineseGlyphBytes = 32;
constexpr int kGbFirst = 0xA1;
constexpr int kGbCells = 94;

bool Present(std::span<const std::uint8_t> presence, std::size_t index) {
    return presence.empty() || (index < presence.size() && presence[index] != 0);
}

Glyph FromTable(std::span<const std::uint8_t> table, std::span<const std::uint8_t> presence, std::size_t index,
                std::size_t glyphBytes, int width) {
    Glyph glyph;
    glyph.width = width;
    glyph.bytes.assign(glyphBytes, 0);
    const std::size_t start = index * glyphBytes;
    glyph.found = Present(presence, index) && start + glyphBytes <= table.size();
    if (glyph.found)
        glyph.bytes.assign(table.begin() + static_cast<std::ptrdiff_t>(start),
                           table.begin() + static_cast<std::ptrdiff_t>(start + glyphBytes));
    return glyph;
}

void AppendList(std::string& text, const std::vector<std::uint8_t>& bytes, bool complement) {
    char buf[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned b = complement ? static_cast<std::uint8_t>(~bytes[i]) : bytes[i];
        std::snprintf(buf, sizeof buf, i + 1 < bytes.size() ? "0x%02X, " : "0x%02X ", b);
        text += buf;
    }
}

}  // namespace

bool Glyph::Pixel(int column, int row) const {
    const int bytesPerRow = width / 8;
    const std::size_t index = static_cast<std::size_t>(row * bytesPerRow + column / 8);
    return index < bytes.size() && (bytes[index] >> (7 - column % 8) & 1) != 0;
}

Glyph MakeGlyph(std::string_view ansiBytes, const GlyphFonts& fonts) {
    const int b1 = ansiBytes.empty() ? 0 : static_cast<std::uint8_t>(ansiBytes[0]);
    if ((b1 & 0x80) == 0)
        return FromTable(fonts.ascii, fonts.asciiPresent, static_cast<std::size_t>(b1), kAsciiGlyphBytes, 8);
    const int b2 = ansiBytes.size() > 1 ? static_cast<std::uint8_t>(ansiBytes[1]) : 0;
    // Double-byte codes outside the GB2312 rows and columns have no cell in this layout.
    if (b1 < kGbFirst || b1 > 0xFE || b2 < kGbFirst || b2 > 0xFE)
        return MissingWideGlyph();
    const auto cell = static_cast<std::size_t>((b1 - kGbFirst) * kGbCells + (b2 - kGbFirst));
    return FromTable(fonts.chinese, fonts.chinesePresent, cell, kChineseGlyphBytes, 16);
}

Glyph MissingWideGlyph() {
    Glyph glyph;
    glyph.width = 16;
    glyph.bytes.assign(kChineseGlyphBytes, 0);
    glyph.found = false;
    return glyph;
}

std::string GlyphOutputText(const Glyph& glyph) {
    std::string text = "字节正序输出：\r\n";
    AppendList(text, glyph.bytes, false);
    text += "\r\n\r\n字节反序输出：\r\n";
    AppendList(text, glyph.bytes, true);
    return text;
}

}  // namespace quillon
