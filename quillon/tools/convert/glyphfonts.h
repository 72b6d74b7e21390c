#pragma once

#include "glyph.h"

namespace quillon {

/// The glyph tables built into the program (generated from unifont at build time).
GlyphFonts BuiltInGlyphFonts();

}  // namespace quillon
