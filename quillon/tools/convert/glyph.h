#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

/// The two glyph tables: 8 × 16 ASCII (16 bytes a glyph, code c at 16·c) and 16 × 16 GB2312 in
/// the HZK16 layout (32 bytes a cell, (b1, b2) at 32·((b1 − 0xA1)·94 + b2 − 0xA1)). A presence
/// table (one byte a glyph, non-zero = drawn) tells a blank glyph from a missing one; when it is
/// empty every glyph counts as present.
struct GlyphFonts {
    std::span<const std::uint8_t> ascii;
    std::span<const std::uint8_t> asciiPresent;
    std::span<const std::uint8_t> chinese;
    std::span<const std::uint8_t> chinesePresent;
};

/// One glyph: its size, its bytes (rows top first, leftmost pixel in the top bit) and whether the
/// font had it (a missing glyph is all blank, never another character's bytes).
struct Glyph {
    int width = 8;
    int height = 16;
    std::vector<std::uint8_t> bytes;
    bool found = true;

    bool Pixel(int column, int row) const;
};

/// The glyph of the first character of the input given in the ANSI code page (at most its first
/// two bytes are used; empty input gives the ASCII glyph of code 0).
Glyph MakeGlyph(std::string_view ansiBytes, const GlyphFonts& fonts);

/// The blank glyph that stands for a character the ANSI code page cannot hold.
Glyph MissingWideGlyph();

/// The output text of a glyph: "字节正序输出：" with the bytes, then "字节反序输出：" with their
/// complements (UTF-8).
std::string GlyphOutputText(const Glyph& glyph);

}  // namespace quillon
