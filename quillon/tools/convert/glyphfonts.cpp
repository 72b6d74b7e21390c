#include "glyphfonts.h"

extern const unsigned char kGlyphFontAscii[256 * 16];
extern const unsigned char kGlyphFontAsciiPresent[256];
extern const unsigned char kGlyphFontChinese[94 * 94 * 32];
extern const unsigned char kGlyphFontChinesePresent[94 * 94];

namespace quillon {

GlyphFonts BuiltInGlyphFonts() {
    return {kGlyphFontAscii, kGlyphFontAsciiPresent, kGlyphFontChinese, kGlyphFontChinesePresent};
}

}  // namespace quillon
