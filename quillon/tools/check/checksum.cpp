/*
 * Computes sums, parities, an XOR check and CRCs over a span of bytes, and formats a value as
 * fixed-width hexadecimal. ComputeAll gathers one result of each kind and can complement them all.
 * The CRCs share two table-driven loops, one per shift direction, plus a separate one for CRC-8.
 * Their tables are constants built at compile time, so the functions keep no changing state and
 * may be called in any order.
 */
#include "checksum.h"

#include <array>
#include <bit>
#include <cstdio>

namespace quillon {

namespace {

// Eight tables per CRC so the hot loops take eight bytes per step: table[0] is the ordinary
// byte table, table[k] carries a byte's contribution past k further zero bytes.

// CRC-8, MSB first: t[0][i] is the CRC of the single byte i.
constexpr auto MakeCrc8Slices(std::uint8_t poly) {
    // Bits pushed above bit 7 do not affect the test and are cut off by the final cast. For byte
    // 1, seven shifts give 0x80 and the eighth brings in the polynomial, so t[0][1] is 0x31.
    std::array<std::array<std::uint8_t, 256>, 8> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? ((crc << 1) ^ poly) : (crc << 1);
        t[0][i] = static_cast<std::uint8_t>(crc);
    }
    // Each further table feeds the previous result through one more zero byte, so t[k - 1] must be
    // complete before t[k].
    for (int k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = t[0][t[k - 1][i]];
    return t;
}

// Reflected CRCs (CRC-32, CRC-16/RTU): register shifts right.
template <std::uint32_t Poly> constexpr std::uint32_t ReflectedByte(std::uint32_t crc) {
    // The lowest bit leaves first: byte 0x80 reaches 1 after seven shifts, and the eighth yields
    // Poly itself.
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? ((crc >> 1) ^ Poly) : (crc >> 1);
    return crc;
}

template <std::uint32_t Poly> constexpr auto MakeReflectedSlices() {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (unsigned i = 0; i < 256; ++i)
        t[0][i] = ReflectedByte<Poly>(i);
    for (int k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

// MSB-first 16-bit CRCs: register shifts left.
template <std::uint16_t Poly> constexpr auto MakeForward16Slices() {
    std::array<std::array<std::uint16_t, 256>, 8> t{};
    for (unsigned i = 0; i < 256; ++i) {
        // The byte starts in the top half of the register, because bits leave at bit 15.
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ Poly) : (crc << 1);
        t[0][i] = static_cast<std::uint16_t>(crc);
    }
    for (int k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
    return t;
}

constexpr auto kCrc8Slices = MakeCrc8Slices(0x31);
// The right-shifting tables take bit-reversed polynomials: 0xEDB88320 is 0x04C11DB7 reversed, and
// 0xA001 is 0x8005 reversed.
constexpr auto kCrc32Slices = MakeReflectedSlices<0xEDB88320u>();
constexpr auto kRtuSlices = MakeReflectedSlices<0xA001u>();
constexpr auto kDefaultSlices = MakeForward16Slices<0x8005>();
constexpr auto kCcittSlices = MakeForward16Slices<0x1021>();

// The caller supplies the starting register and applies any final XOR. Eleven bytes take one step
// of eight and three single ones; empty data returns the register unchanged.
template <typename Table> std::uint32_t ReflectedCrc(const Table& t, std::uint32_t crc, ByteSpan data) {
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    for (; n >= 8; n -= 8, p += 8) {
        // The register is spent on the first four bytes, so the other four index their tables
        // directly. The first byte has seven more behind it and therefore uses t[7].
        const std::uint32_t lo = crc ^ (p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24));
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; --n, ++p)
        crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
    return crc;
}

template <typename Table> std::uint16_t Forward16Crc(const Table& t, std::uint16_t crc, ByteSpan data) {
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    for (; n >= 8; n -= 8, p += 8) {
        // A 16-bit register reaches only two bytes: its high half joins the first and its low half
        // the second.
        crc = static_cast<std::uint16_t>(t[7][(crc >> 8) ^ p[0]] ^ t[6][(crc & 0xFF) ^ p[1]] ^ t[5][p[2]] ^ t[4][p[3]] ^
                                         t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    }
    for (; n > 0; --n, ++p)
        crc = static_cast<std::uint16_t>((crc << 8) ^ t[0][(crc >> 8) ^ *p]);
    return crc;
}

}  // namespace

// Cutting the 32-bit sum gives the same result as adding modulo 256, since the dropped bits are
// multiples of 256.
std::uint8_t CheckSum8(ByteSpan data) {
    return static_cast<std::uint8_t>(CheckSum32(data));
}

std::uint16_t CheckSum16(ByteSpan data) {
    return static_cast<std::uint16_t>(CheckSum32(data));
}

std::uint32_t CheckSum32(ByteSpan data) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : data)
        sum += b;
    return sum;
}

// The result brings the byte sum to 0 modulo 256: a sum of 0x01 gives 0xFF, and a sum of 0 gives
// 0x100, cut to 0.
std::uint8_t IntelHexCheckSum(ByteSpan data) {
    return static_cast<std::uint8_t>(0x100 - CheckSum8(data));
}

// Adds single bytes, not 16-bit words, and folds the carries back in. The second fold is needed
// when the first carries again: 0x1FFFF becomes 0x10000, then 0x10001, whose low half 1 is
// complemented to 0xFFFE.
std::uint16_t NetCheckSum(ByteSpan data) {
    std::uint32_t s = CheckSum32(data);
    s = (s >> 16) + (s & 0xFFFF);
    s = s + (s >> 16);
    return static_cast<std::uint16_t>(~s & 0xFFFF);
}

std::uint8_t BCCVerify(ByteSpan data) {
    std::uint8_t x = 0;
    for (std::uint8_t b : data)
        x ^= b;
    return x;
}

// Returns the bit that makes the total number of ones odd: 0x03 has two ones and gives 1, as does
// empty data.
std::uint8_t OddParity(ByteSpan data) {
    unsigned ones = 0;
    for (std::uint8_t b : data)
        ones += static_cast<unsigned>(std::popcount(b));
    return static_cast<std::uint8_t>(1 ^ (ones & 1));
}

std::uint8_t EvenParity(ByteSpan data) {
    return static_cast<std::uint8_t>(OddParity(data) ^ 1);
}

// The register starts at 0 and is one byte wide, so it only meets the first byte of each group of
// eight.
std::uint8_t CRC8(ByteSpan data) {
    const auto& t = kCrc8Slices;
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    std::uint8_t crc = 0;
    for (; n >= 8; n -= 8, p += 8)
        crc =
            t[7][crc ^ p[0]] ^ t[6][p[1]] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    for (; n > 0; --n, ++p)
        crc = t[0][crc ^ *p];
    return crc;
}

std::uint16_t CRC16Default(ByteSpan data) {
    return Forward16Crc(kDefaultSlices, 0xFFFF, data);
}

std::uint16_t CRC16CCITT(ByteSpan data) {
    return Forward16Crc(kCcittSlices, 0xFFFF, data);
}

std::uint16_t CRC16RTU(ByteSpan data) {
    return static_cast<std::uint16_t>(ReflectedCrc(kRtuSlices, 0xFFFF, data));
}

// The starting value and the final XOR cancel out for empty data, giving 0. The text "123456789"
// gives 0xCBF43926.
std::uint32_t CRC32Default(ByteSpan data) {
    return ReflectedCrc(kCrc32Slices, 0xFFFFFFFFu, data) ^ 0xFFFFFFFFu;
}

std::uint16_t CRC16(ByteSpan data, Crc16Variant variant) {
    switch (variant) {
    case Crc16Variant::Ccitt:
        return CRC16CCITT(data);
    case Crc16Variant::Rtu:
        return CRC16RTU(data);
    case Crc16Variant::Default:
        // Leaves the switch for the common return, which also catches a value outside the named
        // variants.
        break;
    }
    return CRC16Default(data);
}

CheckResults ComputeAll(ByteSpan data, Crc16Variant variant, bool invert) {
    CheckResults r;
    // The names cross on purpose: this field is 1 when the data holds an odd number of ones, which
    // is the bit EvenParity returns.
    r.oddField = EvenParity(data);
    r.evenField = OddParity(data);
    r.sum8 = CheckSum8(data);
    r.intelHex = IntelHexCheckSum(data);
    r.sum16 = CheckSum16(data);
    r.sum32 = CheckSum32(data);
    r.net = NetCheckSum(data);
    r.bcc = BCCVerify(data);
    r.crc8 = CRC8(data);
    r.crc16 = CRC16(data, variant);
    r.crc32 = CRC32Default(data);
    // The lists group the fields by width, so a new result has to join the one of its own type.
    // Parities are complemented as whole bytes: 1 becomes 0xFE and 0 becomes 0xFF.
    if (invert) {
        for (std::uint8_t* v : {&r.oddField, &r.evenField, &r.sum8, &r.intelHex, &r.bcc, &r.crc8})
            *v = static_cast<std::uint8_t>(0xFF - *v);
        for (std::uint16_t* v : {&r.sum16, &r.net, &r.crc16})
            *v = static_cast<std::uint16_t>(0xFFFF - *v);
        r.sum32 = ~r.sum32;
        r.crc32 = ~r.crc32;
    }
    return r;
}

// Widths round up to 2, 4 or 8 digits, so 10 in an 8-bit field gives "0A". A 32-bit value has at
// most eight digits, which with the terminator fill the buffer exactly.
std::string HexField(std::uint32_t value, int bits) {
    char text[9];
    const int digits = bits <= 8 ? 2 : bits <= 16 ? 4 : 8;
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

}  // namespace quillon
