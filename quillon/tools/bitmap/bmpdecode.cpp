/*
 * Loads a BMP file from memory through QImage and copies its pixels, top row first, into a
 * DecodedPicture.
 */
#include "bmpdecode.h"

#include <QImage>

namespace quillon {

std::optional<DecodedPicture> DecodeBmpWithQt(std::span<const std::uint8_t> file) {
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(file.data()), static_cast<int>(file.size()), "BMP") ||
        image.isNull())
        return std::nullopt;
    // With this format every scan line is an array of 32-bit QRgb values, which the cast below
    // relies on.
    image = image.convertToFormat(QImage::Format_RGB32);
    DecodedPicture picture;
    picture.width = image.width();
    picture.height = image.height();
    picture.rgb.reserve(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // The mask clears the alpha byte, so white 0xFFFFFFFF becomes 0xFFFFFF.
        for (int x = 0; x < picture.width; ++x)
            picture.rgb.push_back(line[x] & 0xFFFFFFu);
    }
    return picture;
}

}  // namespace quillon
