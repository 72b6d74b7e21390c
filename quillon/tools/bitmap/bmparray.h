#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillon {

/// The header fields of a BMP file the conversion uses.
struct BmpHeader {
    std::uint32_t dataOffset = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;  // negative: rows stored top-down
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
};

/// The header of a BMP file we accept: "BM", a whole information header of at least 40 bytes,
/// a non-negative width and a bit count of 0, 1, 4, 8, 16, 24 or 32. Nothing otherwise.
std::optional<BmpHeader> ReadBmpHeader(std::span<const std::uint8_t> file);

/// Bytes of one stored pixel row: bitcount × width / 8, rounded up to whole 32-bit words.
std::uint64_t BmpRowStride(std::uint16_t bitCount, std::int32_t width);

/// A decoded picture: 0xRRGGBB per pixel, top row first, left to right.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;
};

/// Decodes the whole file; nothing when it cannot.
using PictureDecoder = std::function<std::optional<DecodedPicture>(std::span<const std::uint8_t>)>;

/// The outcome of a conversion: the C array text, an error text for a message box, or a file
/// that is not accepted at all. Texts are UTF-8.
struct BmpConversion {
    enum class Status { Done, Error, NotAccepted };
    Status status = Status::NotAccepted;
    std::string text;
};

/// The C array of a monochrome, 16-bit or 24-bit BMP file, after the information block.
BmpConversion BmpToArray(std::span<const std::uint8_t> file, const PictureDecoder& decode);

}  // namespace quillon
