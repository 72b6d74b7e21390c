/*
 * Checks BmpToArray and BmpRowStride on small BMP files built in memory. Most conversions go
 * through the real Qt decoder, so header reading, decoding and formatting are tested together; one
 * case swaps in a decoder that fails. The tables compare whole texts, including spaces, commas and
 * line breaks, so a change of layout shows up as a failure. The helpers build the expected
 * information block and cut out the values part.
 */
#include "bmparray.h"
#include "bmpdecode.h"
#include "bmpfixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillon;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Status = BmpConversion::Status;

BmpConversion Convert(const Bytes& file) {
    return BmpToArray(file, DecodeBmpWithQt);
}

// The compression line is fixed because MakeBmp leaves that field at 0, which is BI_RGB. The size
// is that of the padded rows, not of the file.
std::string Block(int size, int width, int height, int bits) {
    return "//大小：      " + std::to_string(size) + "\r\n//宽度：      " + std::to_string(width) +
           "\r\n//高度：      " + std::to_string(height) + "\r\n//色深：      " + std::to_string(bits) +
           "\r\n//压缩方式：  BI_RGB\r\n";
}

// The values part: what follows the array's opening line.
std::string Values(const std::string& text) {
    // This ending is shared by the array openings of all three depths, so one search serves every
    // case. The marker returned without a match cannot equal an expected value list.
    const std::string open = "[] = {  \r\n\r\n";
    const auto at = text.find(open);
    return at == std::string::npos ? "<no array>" : text.substr(at + open.size());
}

}  // namespace

TEST(BmpToArray, MonochromeWholeText) {
    const BmpConversion result = Convert(MakeBmp(1, 8, 1, {{0x00}}));
    ASSERT_EQ(result.status, Status::Done);
    EXPECT_EQ(result.text, Block(4, 8, 1, 1) +
                               "//当前代码为单色位图输出：\r\n\r\n  const unsigned char ucBit1MapBuf[] = {  \r\n\r\n"
                               "0xFF \r\n\r\n    };\r\n\r\n");
}

TEST(BmpToArray, ValuesOfEachDepth) {
    // The first stored byte becomes bits 16 to 23, so pixel i must print as i shifted left by 16;
    // ten pixels go past the break after eight values.
    std::vector<std::uint8_t> tenPixels;  // pixel i stored as i 0 0
    for (std::uint8_t i = 0; i < 10; ++i)
        tenPixels.insert(tenPixels.end(), {i, 0, 0});
    // Each word is stored low byte first and prints as i. Seventeen of them put exactly one value
    // on the second line.
    std::vector<std::uint8_t> seventeenWords;
    for (std::uint8_t i = 0; i < 17; ++i)
        seventeenWords.insert(seventeenWords.end(), {i, 0});
    // In the 16x2 case the second stored row, 00 FF, is the top one and comes out inverted as FF
    // 00. The 64-pixel case ends exactly on a full line, so the line break follows the closing
    // blank line as well. The 16-bit words 0x7FFF, 0x8000 and 0x03FF cover the shifted bits, the
    // dropped top bit and the unchanged low ten.
    struct Case {
        const char* what;
        Bytes file;
        std::string values;
    } cases[] = {
        // Stored bottom row first; the top row comes out first; darker pixels are 1 bits.
        {"mono 16x2", MakeBmp(1, 16, 2, {{0x55, 0x55}, {0x00, 0xFF}}), "0xFF,0x00,0xAA,0xAA \r\n\r\n    };\r\n\r\n"},
        {"mono 64 pixels break after the eighth byte", MakeBmp(1, 64, 1, {Bytes(8, 0xFF)}),
         "0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00 \r\n\r\n\r\n    };\r\n\r\n"},
        {"16-bit words, row padded", MakeBmp(16, 3, 1, {{0xFF, 0x7F, 0x00, 0x80, 0xFF, 0x03}}),
         "0xFBFF, 0x0000, 0x03FF \r\n\r\n    };\r\n\r\n"},
        {"16-bit line break after 16 values", MakeBmp(16, 17, 1, {seventeenWords}),
         "0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B, "
         "0x000C, 0x000D, 0x000E, 0x000F, \r\n0x0010 \r\n\r\n    };\r\n\r\n"},
        {"24-bit stored bytes in order", MakeBmp(24, 1, 1, {{0x11, 0x22, 0x33}}), "0x00112233 \r\n\r\n    };\r\n\r\n"},
        {"24-bit 10 wide", MakeBmp(24, 10, 1, {tenPixels}),
         "0x00000000, 0x00010000, 0x00020000, 0x00030000, 0x00040000, 0x00050000, 0x00060000, 0x00070000, \r\n"
         "0x00080000, 0x00090000 \r\n\r\n    };\r\n\r\n"},
        {"24-bit 1 wide, padded rows bottom-up", MakeBmp(24, 1, 3, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}),
         "0x00030000, 0x00020000, 0x00010000 \r\n\r\n    };\r\n\r\n"},
        {"24-bit top-down rows in stored order", MakeBmp(24, 1, -3, {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}),
         "0x00010000, 0x00020000, 0x00030000 \r\n\r\n    };\r\n\r\n"},
        {"mono top-down", MakeBmp(1, 8, -2, {{0x0F}, {0xF0}}), "0xF0,0x0F \r\n\r\n    };\r\n\r\n"},
    };
    for (const auto& c : cases) {
        const BmpConversion result = Convert(c.file);
        EXPECT_EQ(result.status, Status::Done) << c.what;
        EXPECT_EQ(Values(result.text), c.values) << c.what;
    }
}

TEST(BmpToArray, ErrorsCarryTheInformationBlock) {
    // Twelve pixels leave half a byte over, which the monochrome output does not accept.
    const Bytes mono12 = MakeBmp(1, 12, 1, {{0x00, 0x00}});
    Bytes truncated = MakeBmp(24, 4, 4, {Bytes(16, 0), Bytes(16, 0), Bytes(16, 0), Bytes(16, 0)});
    // MakeBmp stores 12 bytes per row, giving 54 + 48 = 102 bytes. Cutting 20 leaves 28 for four
    // rows, while the header still claims 48.
    truncated.resize(truncated.size() - 20);
    struct Case {
        const char* what;
        Bytes file;
        std::string text;
    } cases[] = {
        {"mono width", mono12, Block(4, 12, 1, 1) + "图片宽度不符合，必须为8的倍数！"},
        {"4 bits", MakeBmp(4, 2, 1, {{0x01}}), Block(4, 2, 1, 4) + "暂不支持4位图输出！\r\n\r\n"},
        {"8 bits", MakeBmp(8, 2, 1, {{0x01, 0x02}}), Block(4, 2, 1, 8) + "暂不支持8位图输出！\r\n\r\n"},
        {"32 bits", MakeBmp(32, 1, 1, {{1, 2, 3, 0}}), Block(4, 1, 1, 32) + "暂不支持32位图输出！\r\n\r\n"},
        {"pixel rows past the end", truncated, Block(48, 4, 4, 24) + "提取图片出错！"},
    };
    for (const auto& c : cases) {
        const BmpConversion result = Convert(c.file);
        EXPECT_EQ(result.status, Status::Error) << c.what;
        EXPECT_EQ(result.text, c.text) << c.what;
    }
    // The file is valid and its values would come from the stored bytes, so the error can only
    // stem from the failed decoder.
    const auto cannotDecode = [](std::span<const std::uint8_t>) { return std::optional<DecodedPicture>(); };
    EXPECT_EQ(BmpToArray(MakeBmp(24, 1, 1, {{1, 2, 3}}), cannotDecode).text, Block(4, 1, 1, 24) + "提取图片出错！");
}

// Each case changes one property of a valid file, so the refusal can be traced to a single check.
TEST(BmpToArray, RefusesFilesItCannotTrust) {
    const Bytes good = MakeBmp(24, 1, 1, {{1, 2, 3}});
    Bytes notBm = good;
    notBm[0] = 'X';
    Bytes badDepth = good;
    // Offset 28 is the low byte of the bit count.
    badDepth[28] = 3;
    Bytes coreHeader = good;
    // Offset 14 is the low byte of the information header's size, which drops from 40 to 12.
    coreHeader[14] = 12;
    Bytes negativeWidth = good;
    // Offset 21 is the top byte of the width, so 0xFF sets the sign bit.
    negativeWidth[21] = 0xFF;
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"no BM", notBm}, {"bit count 3", badDepth}, {"short information header", coreHeader},
        {"negative width", negativeWidth}, {"cut in the header", Bytes(good.begin(), good.begin() + 30)},
        {"empty", Bytes{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Convert(c.file).status, Status::NotAccepted) << c.what;
}

// The pairs cover rows that already fill whole words, such as 24x4 with 12 bytes, and rows that
// need padding, such as 1x40 with 5 bytes rounded up to 8.
TEST(BmpRowStride, WholeWordsPerRow) {
    struct Case {
        std::uint16_t bits;
        std::int32_t width;
        std::uint64_t stride;
    } cases[] = {{1, 8, 4}, {1, 32, 4}, {1, 40, 8}, {16, 3, 8}, {16, 2, 4}, {24, 1, 4}, {24, 10, 32}, {24, 4, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(BmpRowStride(c.bits, c.width), c.stride) << c.bits << "x" << c.width;
}
