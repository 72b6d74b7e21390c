#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

/// The three fields of the byte converter for one value.
struct ByteFields {
    std::string binary;   // "%d" of each bit, bit 7 first
    std::string decimal;  // "%d"
    std::string hex;      // "%02X"
};

/// The byte converter's fields for v.
ByteFields ShowByte(std::uint8_t v);

/// The binary field: the first eight characters are bits 7 down to 0; each digit's value is
/// shifted by its position (other characters count 0), a shorter text is padded on the right.
std::uint8_t ParseBinary(std::u16string_view text);

/// The decimal field's leading integer modulo 256, or nothing when it is 256 or more.
std::optional<std::uint8_t> ParseDecimal(std::u16string_view text);

/// The hexadecimal field (in the ANSI code page): one pair of hex digits, else 0.
std::uint8_t ParseHex(std::string_view ansiText);

/// Display codes of a segment pattern (a = bit 0 … g = bit 6, dot = bit 7).
struct SegmentCodeTexts {
    std::string commonAnode;    // "%02X" of 0xFF - s
    std::string commonCathode;  // "%02X" of s
};
SegmentCodeTexts SegmentCodes(std::uint8_t segments);

/// The fixed table of digit codes 0-F for both display kinds.
std::string_view SegmentDigitTable();

}  // namespace quillon
