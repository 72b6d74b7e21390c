#pragma once

#include <optional>
#include <span>

#include "bmparray.h"

namespace quillon {

/// Decodes a BMP file with Qt's image reader.
std::optional<DecodedPicture> DecodeBmpWithQt(std::span<const std::uint8_t> file);

}  // namespace quillon
