/*
 * Checks the checksum functions without the page, in two ways. ComputeAll is held against rows of
 * known values, formatted by HexField as the page shows them. The CRC functions are then compared
 * with slow bit-by-bit versions kept here, over random data of many lengths. The bitwise versions
 * share no code or tables with the functions under test, and they need to stay that way for the
 * comparison to mean anything.
 */
#include "checksum.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace quillon;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Ascii(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The eleven fields: 偶校验, 奇校验, 校验和-8, IntelHex, 校验和-16, 校验和-32, TCP/IP, BCC, CRC-8,
// CRC-16, CRC-32.
std::vector<std::string> Shown(const CheckResults& r) {
    // The even field comes before the odd one, in the order of the expected rows. The bit count
    // passed along sets the padding: 8, 16 or 32 bits give 2, 4 or 8 digits.
    return {HexField(r.evenField, 8), HexField(r.oddField, 8), HexField(r.sum8, 8),  HexField(r.intelHex, 8),
            HexField(r.sum16, 16),    HexField(r.sum32, 32),   HexField(r.net, 16),  HexField(r.bcc, 8),
            HexField(r.crc8, 8),      HexField(r.crc16, 16),   HexField(r.crc32, 32)};
}

// The definitions bit by bit, to hold the table-driven code against.
std::uint16_t BitwiseForward16(const Bytes& data, std::uint16_t poly) {
    // Data bits enter from the highest down, and the polynomial is applied when the bit leaving
    // the register differs from the data bit. For the single byte FF all eight pairs are equal, so
    // FFFF is merely shifted to FF00.
    std::uint16_t reg = 0xFFFF;
    for (std::uint8_t b : data)
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = reg & 0x8000;
            const bool in = (b >> bit) & 1;
            // The shift is done in int, so the cast is what drops the bit above the sixteenth.
            reg = static_cast<std::uint16_t>(top != in ? (reg << 1) ^ poly : reg << 1);
        }
    return reg;
}

// The reflected form works from the low end: the byte is XORed into the low bits and the register
// shifts right. A001 is 8005 with its bits reversed. The single byte FF turns FFFF into FF00, and
// eight shifts without a set low bit give 00FF.
std::uint16_t BitwiseRtu(const Bytes& data) {
    std::uint16_t reg = 0xFFFF;
    for (std::uint8_t b : data) {
        reg ^= b;
        for (int i = 0; i < 8; ++i)
            reg = static_cast<std::uint16_t>(reg & 1 ? (reg >> 1) ^ 0xA001 : reg >> 1);
    }
    return reg;
}

// EDB88320 is 04C11DB7 with its bits reversed, and the complement at the end is the final XOR.
// Empty data therefore gives 0.
std::uint32_t BitwiseCrc32(const Bytes& data) {
    std::uint32_t reg = 0xFFFFFFFF;
    for (std::uint8_t b : data) {
        reg ^= b;
        for (int i = 0; i < 8; ++i)
            reg = reg & 1 ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return ~reg;
}

// The register is as wide as a byte, so the whole byte is XORed in at once. The byte 01 moves up
// to 80 in seven shifts, and the eighth applies the polynomial, giving 31.
std::uint8_t BitwiseCrc8(const Bytes& data) {
    std::uint8_t reg = 0;
    for (std::uint8_t b : data) {
        reg ^= b;
        for (int i = 0; i < 8; ++i)
            reg = static_cast<std::uint8_t>(reg & 0x80 ? (reg << 1) ^ 0x31 : reg << 1);
    }
    return reg;
}

}  // namespace

TEST(CheckValues, MatchTheKnownValuesForEachVariantAndInversion) {
    struct Case {
        Bytes data;
        Crc16Variant variant;
        bool invert;
        // For 300 bytes of FF the sum is 12AD4: the 8-bit sum keeps D4, the 16-bit sum 2AD4, and
        // the TCP/IP sum adds the carry to get 2AD5 and complements it to D52A.
        std::vector<std::string> fields;
    } cases[] = {
        {Ascii("123456789"),
         Crc16Variant::Default,
         false,
         {"00", "01", "DD", "23", "01DD", "000001DD", "FE22", "31", "A2", "AEE7", "CBF43926"}},
        {Ascii("123456789"),
         Crc16Variant::Ccitt,
         false,
         {"00", "01", "DD", "23", "01DD", "000001DD", "FE22", "31", "A2", "29B1", "CBF43926"}},
        {Ascii("123456789"),
         Crc16Variant::Rtu,
         false,
         {"00", "01", "DD", "23", "01DD", "000001DD", "FE22", "31", "A2", "4B37", "CBF43926"}},
        {Ascii("123456789"),
         Crc16Variant::Default,
         true,
         {"FF", "FE", "22", "DC", "FE22", "FFFFFE22", "01DD", "CE", "5D", "5118", "340BC6D9"}},
        {Ascii("123456789"),
         Crc16Variant::Ccitt,
         true,
         {"FF", "FE", "22", "DC", "FE22", "FFFFFE22", "01DD", "CE", "5D", "D64E", "340BC6D9"}},
        {Ascii("123456789"),
         Crc16Variant::Rtu,
         true,
         {"FF", "FE", "22", "DC", "FE22", "FFFFFE22", "01DD", "CE", "5D", "B4C8", "340BC6D9"}},
        {{},
         Crc16Variant::Default,
         false,
         {"01", "00", "00", "00", "0000", "00000000", "FFFF", "00", "00", "FFFF", "00000000"}},
        {{},
         Crc16Variant::Rtu,
         false,
         {"01", "00", "00", "00", "0000", "00000000", "FFFF", "00", "00", "FFFF", "00000000"}},
        {{},
         Crc16Variant::Ccitt,
         true,
         {"FE", "FF", "FF", "FF", "FFFF", "FFFFFFFF", "0000", "FF", "FF", "0000", "FFFFFFFF"}},
        // Values of independent bit-by-bit computations.
        {{0xDB},
         Crc16Variant::Default,
         false,
         {"01", "00", "DB", "25", "00DB", "000000DB", "FF24", "DB", "EE", "FFD8", "C303E4D1"}},
        {{0xDB},
         Crc16Variant::Ccitt,
         false,
         {"01", "00", "DB", "25", "00DB", "000000DB", "FF24", "DB", "EE", "9BE6", "C303E4D1"}},
        {{0xDB},
         Crc16Variant::Rtu,
         false,
         {"01", "00", "DB", "25", "00DB", "000000DB", "FF24", "DB", "EE", "1BFF", "C303E4D1"}},
        // Sums past their widths: 0x80 twice wraps the 8-bit sum; 300 x 0xFF folds the TCP/IP sum.
        {{0x80, 0x80},
         Crc16Variant::Default,
         false,
         {"01", "00", "00", "00", "0100", "00000100", "FEFF", "00", "59", "8307", "97E20994"}},
        {Bytes(300, 0xFF),
         Crc16Variant::Rtu,
         false,
         {"01", "00", "D4", "2C", "2AD4", "00012AD4", "D52A", "00", "60", "DB30", "1C0A1881"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shown(ComputeAll(c.data, c.variant, c.invert)), c.fields)
            << "bytes " << c.data.size() << " variant " << static_cast<int>(c.variant) << " invert " << c.invert;
}

// The table code takes eight bytes per step and finishes byte by byte; every length and
// alignment must agree with the bit-by-bit definitions.
TEST(CheckValues, TableCodeAgreesWithTheBitDefinitionsAtEveryLength) {
    // A fixed seed gives the same bytes in every run, so a failing length can be reproduced.
    std::mt19937 random(7);
    Bytes buffer(1100);
    for (auto& b : buffer)
        b = static_cast<std::uint8_t>(random());
    std::vector<std::size_t> lengths;
    // Lengths 0 to 39 cover every remainder modulo 8 with zero to four full eight-byte steps; 1000
    // adds a long run of 125 steps.
    for (std::size_t n = 0; n < 40; ++n)
        lengths.push_back(n);
    lengths.push_back(1000);
    for (std::size_t length : lengths) {
        const Bytes data(buffer.begin(), buffer.begin() + static_cast<long>(length));
        const ByteSpan span(data);
        // ASSERT stops at the first mismatch, and since the lengths rise, that is the shortest one
        // tested that fails.
        ASSERT_EQ(CRC8(span), BitwiseCrc8(data)) << length;
        ASSERT_EQ(CRC16Default(span), BitwiseForward16(data, 0x8005)) << length;
        ASSERT_EQ(CRC16CCITT(span), BitwiseForward16(data, 0x1021)) << length;
        ASSERT_EQ(CRC16RTU(span), BitwiseRtu(data)) << length;
        ASSERT_EQ(CRC32Default(span), BitwiseCrc32(data)) << length;
    }
}
