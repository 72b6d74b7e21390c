#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quillon {

using ByteSpan = std::span<const std::uint8_t>;

/// Sum of all bytes modulo 256.
std::uint8_t CheckSum8(ByteSpan data);
/// Sum of all bytes modulo 65536.
std::uint16_t CheckSum16(ByteSpan data);
/// Sum of all bytes modulo 2^32.
std::uint32_t CheckSum32(ByteSpan data);
/// Intel HEX record checksum: the two's complement of the 8-bit sum.
std::uint8_t IntelHexCheckSum(ByteSpan data);
/// The byte sum folded to 16 bits and complemented, as TCP/IP headers carry it.
std::uint16_t NetCheckSum(ByteSpan data);
/// XOR of all bytes.
std::uint8_t BCCVerify(ByteSpan data);
/// 1 when the number of 1 bits is even (the empty input included), else 0.
std::uint8_t OddParity(ByteSpan data);
/// 1 when the number of 1 bits is odd.
std::uint8_t EvenParity(ByteSpan data);

/// CRC-8, polynomial 0x31, initial 0, MSB first, no final XOR.
std::uint8_t CRC8(ByteSpan data);
/// CRC-16, polynomial 0x8005, initial 0xFFFF, MSB first, no final XOR.
std::uint16_t CRC16Default(ByteSpan data);
/// CRC-16, polynomial 0x1021, initial 0xFFFF, MSB first, no final XOR.
std::uint16_t CRC16CCITT(ByteSpan data);
/// CRC-16, reflected polynomial 0xA001, initial 0xFFFF, no final XOR (the Modbus RTU CRC).
std::uint16_t CRC16RTU(ByteSpan data);
/// The standard reflected CRC-32 (polynomial 0x04C11DB7, initial and final XOR 0xFFFFFFFF).
std::uint32_t CRC32Default(ByteSpan data);

/// The CRC-16 list's entries, in list order.
enum class Crc16Variant { Default = 0, Ccitt = 1, Rtu = 2 };

/// CRC-16 of the chosen variant.
std::uint16_t CRC16(ByteSpan data, Crc16Variant variant);

/// The eleven results of the calculator. The parity fields are named after their captions:
/// "奇校验" shows EvenParity and "偶校验" shows OddParity.
struct CheckResults {
    std::uint8_t oddField = 0;
    std::uint8_t evenField = 0;
    std::uint8_t sum8 = 0;
    std::uint8_t intelHex = 0;
    std::uint16_t sum16 = 0;
    std::uint32_t sum32 = 0;
    std::uint16_t net = 0;
    std::uint8_t bcc = 0;
    std::uint8_t crc8 = 0;
    std::uint16_t crc16 = 0;
    std::uint32_t crc32 = 0;
};

/// All eleven results; with invert every result is complemented within its own width.
CheckResults ComputeAll(ByteSpan data, Crc16Variant variant, bool invert);

/// A result as the page shows it: upper-case hexadecimal, zero-padded to 2, 4 or 8 digits.
std::string HexField(std::uint32_t value, int bits);

}  // namespace quillon
