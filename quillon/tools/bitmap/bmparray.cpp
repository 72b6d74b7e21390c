/*
 * Turns a BMP file held in memory into the text of a C array, or into an error text. BmpToArray
 * reads the header, writes the comment block that opens both kinds of text, runs the caller's
 * decoder and then picks a path by bit depth. One-bit pictures are built from decoded pixels by
 * brightness, while 16- and 24-bit values come from the stored rows. No state is kept between
 * calls. The byte readers check no bounds, so the size checks must run before them.
 */
#include "bmparray.h"

#include <cstdio>
#include <cstdlib>

namespace quillon {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kMinInfoHeaderSize = 40;

// Little-endian read; the caller must know that at + 3 lies inside the span. Each byte is widened
// to unsigned before its shift, because a byte of 0x80 or more shifted by 24 does not fit a signed
// int.
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// The value arrives as long long whatever the field's type, so the format must hold exactly one
// %lld.
std::string Format(const char* format, long long value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// The size is shown as a signed number, so a field of 0x80000000 or more prints as negative. A
// compression code of 4 or above has no name in the table and its line is left out.
std::string InformationBlock(const BmpHeader& h) {
    std::string block;
    block += Format("//大小：      %lld\r\n", static_cast<std::int32_t>(h.imageSize));
    block += Format("//宽度：      %lld\r\n", h.width);
    block += Format("//高度：      %lld\r\n", h.height);
    block += Format("//色深：      %lld\r\n", h.bitCount);
    static const char* const kCompression[] = {"BI_RGB", "BI_RLE8", "BI_RLE4", "BI_BITFIELDS"};
    if (h.compression < 4)
        block += std::string("//压缩方式：  ") + kCompression[h.compression] + "\r\n";
    return block;
}

BmpConversion Error(std::string text) {
    return {BmpConversion::Status::Error, std::move(text)};
}

// Luminance of 0.3 R + 0.59 G + 0.11 B, truncated, in exact integer arithmetic.
int Luminance(std::uint32_t rgb) {
    const int r = static_cast<int>(rgb >> 16 & 0xFF);
    const int g = static_cast<int>(rgb >> 8 & 0xFF);
    const int b = static_cast<int>(rgb & 0xFF);
    return (30 * r + 59 * g + 11 * b) / 100;
}

// Needs a width divisible by 8 and exactly width × height pixels, both checked by BmpToArray.
// Eight pixels make one byte with the leftmost in the top bit, so a black pixel followed by seven
// white ones gives 0x80.
void MonochromeValues(const DecodedPicture& picture, std::string& text) {
    const std::size_t bytesPerRow = static_cast<std::size_t>(picture.width) / 8;
    const std::size_t total = bytesPerRow * static_cast<std::size_t>(picture.height);
    std::size_t written = 0;
    char buf[16];
    for (int row = 0; row < picture.height; ++row) {
        for (std::size_t column = 0; column < bytesPerRow; ++column) {
            unsigned byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const std::uint32_t rgb = picture.rgb[static_cast<std::size_t>(row) * static_cast<std::size_t>(picture.width) +
                                                      column * 8 + static_cast<std::size_t>(bit)];
                // Dark pixels become 1 bits: grey 128 still sets the bit, grey 129 leaves it
                // clear.
                if (Luminance(rgb) <= 128)
                    byte |= 0x80u >> bit;
            }
            ++written;
            // The last value gets no comma but the blank line before the closing brace. The count
            // runs on across rows, so line breaks follow the number of values and not the
            // picture's rows.
            std::snprintf(buf, sizeof buf, written == total ? "0x%02X \r\n\r\n" : "0x%02X,", byte);
            text += buf;
            if (written % 8 == 0)  // every 64 pixels
                text += "\r\n";
        }
    }
}

// 16- and 24-bit values straight from the stored rows, the top row of the picture first.
void StoredValues(std::span<const std::uint8_t> file, const BmpHeader& h, std::uint64_t stride, std::string& text) {
    const int bytesPerPixel = h.bitCount / 8;
    // The height is widened before its sign is dropped, so even the smallest 32-bit value has a
    // valid magnitude.
    const std::uint64_t rows = static_cast<std::uint64_t>(std::llabs(h.height));
    const std::uint64_t total = rows * static_cast<std::uint64_t>(h.width);
    const std::uint64_t perLine = h.bitCount == 16 ? 16 : 8;
    if (total == 0)
        return;  // a header may claim millions of rows without a single column
    std::uint64_t written = 0;
    char buf[32];
    for (std::uint64_t i = 0; i < rows; ++i) {
        // A positive height means the bottom row is stored first, so with 3 rows the output takes
        // stored rows 2, 1, 0. A negative height keeps the stored order.
        const std::uint64_t stored = h.height > 0 ? rows - 1 - i : i;
        // Stepping by the stride skips the padding at the end of each row. BmpToArray has already
        // made sure that every row lies inside the file.
        const std::size_t rowStart = static_cast<std::size_t>(h.dataOffset + stored * stride);
        for (std::int32_t x = 0; x < h.width; ++x) {
            const std::size_t at = rowStart + static_cast<std::size_t>(x) * static_cast<std::size_t>(bytesPerPixel);
            ++written;
            const bool last = written == total;
            if (h.bitCount == 16) {
                const unsigned w = Le16(file, at);
                // Bits 10 to 15 move up by one and the low ten stay: 0x7FFF becomes 0xF800 |
                // 0x03FF = 0xFBFF. The mask drops the old top bit, so 0x8000 becomes 0.
                const unsigned value = ((w & 0xFC00u) << 1 | (w & 0x03FFu)) & 0xFFFFu;
                std::snprintf(buf, sizeof buf, last ? "0x%04X \r\n\r\n" : "0x%04X, ", value);
            } else {
                // The first stored byte ends up highest, so the bytes 11 22 33 give 0x00112233.
                const unsigned value = static_cast<unsigned>(file[at]) << 16 | static_cast<unsigned>(file[at + 1]) << 8 |
                                       file[at + 2];
                std::snprintf(buf, sizeof buf, last ? "0x%08X \r\n\r\n" : "0x%08X, ", value);
            }
            text += buf;
            if (written % perLine == 0)
                text += "\r\n";
        }
    }
}

}  // namespace

std::optional<BmpHeader> ReadBmpHeader(std::span<const std::uint8_t> file) {
    // The size test comes first, so an empty or short file is refused before any byte is read; 14
    // + 40 = 54 bytes cover every field read below.
    if (file.size() < kFileHeaderSize + kMinInfoHeaderSize || file[0] != 'B' || file[1] != 'M')
        return std::nullopt;
    if (Le32(file, kFileHeaderSize) < kMinInfoHeaderSize)
        return std::nullopt;
    BmpHeader h;
    h.dataOffset = Le32(file, 10);
    h.width = static_cast<std::int32_t>(Le32(file, 18));
    h.height = static_cast<std::int32_t>(Le32(file, 22));
    h.bitCount = Le16(file, 28);
    h.compression = Le32(file, 30);
    h.imageSize = Le32(file, 34);
    // Depths without an array output pass here too, so that BmpToArray can answer them with a
    // message of their own instead of NotAccepted.
    switch (h.bitCount) {
    case 0: case 1: case 4: case 8: case 16: case 24: case 32:
        break;
    default:
        return std::nullopt;
    }
    if (h.width < 0)
        return std::nullopt;
    return h;
}

// The depths BmpToArray passes are 16 and 24, whose rows are whole bytes, so r is exact. Ten
// 24-bit pixels take 240 bits: r is 30, no multiple of 4, and 240 / 32 * 4 + 4 gives 32.
std::uint64_t BmpRowStride(std::uint16_t bitCount, std::int32_t width) {
    const std::uint64_t bits = static_cast<std::uint64_t>(bitCount) * static_cast<std::uint64_t>(width);
    const std::uint64_t r = bits / 8;
    return r % 4 == 0 ? r : bits / 32 * 4 + 4;
}

BmpConversion BmpToArray(std::span<const std::uint8_t> file, const PictureDecoder& decode) {
    const std::optional<BmpHeader> header = ReadBmpHeader(file);
    if (!header)
        return {};
    // The reference points into the local optional and stays valid until the function returns.
    const BmpHeader& h = *header;
    std::string text = InformationBlock(h);
    // Decoding runs for every depth, including those that read the stored rows, so a picture the
    // decoder rejects gets this error before its depth is looked at.
    const std::optional<DecodedPicture> picture = decode(file);
    if (!picture)
        return Error(text + "提取图片出错！");
    switch (h.bitCount) {
    case 1:
        if (h.width % 8 != 0)
            return Error(text + "图片宽度不符合，必须为8的倍数！");
        // The decoder must agree with the header, or the bytes would not describe this picture.
        if (picture->width != h.width || picture->height != std::abs(static_cast<long long>(h.height)) ||
            picture->rgb.size() != static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height))
            return Error(text + "提取图片出错！");
        text += "//当前代码为单色位图输出：\r\n\r\n  const unsigned char ucBit1MapBuf[] = {  \r\n\r\n";
        MonochromeValues(*picture, text);
        break;
    case 16:
    case 24: {
        // Every stored row must lie inside the file; a header promising more is refused.
        const std::uint64_t stride = BmpRowStride(h.bitCount, h.width);
        const std::uint64_t rows = static_cast<std::uint64_t>(std::llabs(h.height));
        // Dividing the remaining bytes by the row count avoids a product of header values that
        // could overflow. With 28 bytes left for 4 rows, 28 / 4 = 7 is less than a stride of 12,
        // so the file is refused. The offset test comes first to keep the subtraction from
        // wrapping, and the zero test guards the division.
        if (h.dataOffset > file.size() || (rows != 0 && stride > (file.size() - h.dataOffset) / rows))
            return Error(text + "提取图片出错！");
        text += h.bitCount == 16
                    ? "//当前代码为16位图输出：\r\n\r\n  const unsigned short int ucBit16MapBuf[] = {  \r\n\r\n"
                    : "//当前代码为24位图输出：\r\n\r\n  const unsigned int ucBit24MapBuf[] = {  \r\n\r\n";
        StoredValues(file, h, stride, text);
        break;
    }
    case 4:
        return Error(text + "暂不支持4位图输出！\r\n\r\n");
    case 8:
        return Error(text + "暂不支持8位图输出！\r\n\r\n");
    case 32:
        return Error(text + "暂不支持32位图输出！\r\n\r\n");
    // A bit count of 0 ends up here, as ReadBmpHeader lets it through.
    default:
        return Error(text + "暂不支持未知位图输出！\r\n\r\n");
    }
    text += "    };\r\n\r\n";
    return {BmpConversion::Status::Done, std::move(text)};
}

}  // namespace quillon
