/*
 * Converts one byte to its binary, decimal and hexadecimal texts and back, and supplies
 * seven-segment code texts. The functions keep no state, and of the parsers only ParseDecimal can
 * report a failure.
 */
#include "bytetools.h"

#include <cstdio>

#include "dataareahex.h"

namespace quillon {

namespace {

std::string Hex2(unsigned v) {
    // Two digits and the terminator; the mask keeps larger values from needing more.
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFFu);
    return buf;
}

}  // namespace

ByteFields ShowByte(std::uint8_t v) {
    ByteFields fields;
    for (int bit = 7; bit >= 0; --bit)
        fields.binary += static_cast<char>('0' + (v >> bit & 1));
    fields.decimal = std::to_string(v);
    fields.hex = Hex2(v);
    return fields;
}

std::uint8_t ParseBinary(std::u16string_view text) {
    unsigned v = 0;
    for (std::size_t i = 0; i < text.size() && i < 8; ++i) {
        // The first character is bit 7, so short text fills from the left: "101" gives A0.
        const char16_t c = text[i];
        const unsigned digit = c >= u'0' && c <= u'9' ? static_cast<unsigned>(c - u'0') : 0;
        v |= digit << (7 - i);
    }
    return static_cast<std::uint8_t>(v & 0xFF);
}

// Reading stops at the first non-digit: "12ab" gives 12, and text without digits gives 0. 256 and
// above are rejected, while -1 wraps to 255.
std::optional<std::uint8_t> ParseDecimal(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    long long value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > 1000000)  // far past the limit; stop before it could overflow
            break;
    }
    if (negative)
        value = -value;
    if (value >= 256)
        return std::nullopt;
    return static_cast<std::uint8_t>(static_cast<unsigned long long>(value) & 0xFF);
}

std::uint8_t ParseHex(std::string_view ansiText) {
    const std::vector<std::uint8_t> bytes = HexTextToBytes(ansiText, 1);
    return bytes.empty() ? 0 : bytes[0];
}

SegmentCodeTexts SegmentCodes(std::uint8_t segments) {
    // Subtracting from FF flips all eight bits: 3F gives "C0" and "3F".
    return {Hex2(0xFFu - segments), Hex2(segments)};
}

std::string_view SegmentDigitTable() {
    // Entries at the same position in both rows are complements, so change them together.
    return "共阳极:0~F\r\n"
           "0xC0,0xF9,0xA4,0xB0,0x99,0x92,0x82,0xF8,0x80,0x90,0x88,0x83,0xC6,0xA1,0x86,0x8E\r\n"
           "共阴极:0~F\r\n"
           "0x3F,0x06,0x5B,0x4F,0x66,0x6D,0x7D,0x07,0x7F,0x6F,0x77,0x7C,0x39,0x5E,0x79,0x71\r\n";
}

}  // namespace quillon
