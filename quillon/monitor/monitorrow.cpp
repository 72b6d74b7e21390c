#include "monitorrow.h"

#include <cstdio>

namespace monitor {

std::u16string FourDigits(std::size_t value) {
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%04zu", value);
    return std::u16string(text, text + length);
}

MonitorRow StateRow(std::size_t number, bool opened) {
    return {FourDigits(number), std::u16string(1, opened ? kOpenedType : kClosedType), u" - ", u" - "};
}

std::u16string HexDataText(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string text = u"ASC: ";
    text.reserve(text.size() + count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
        text += u' ';
    }
    return text;
}

std::u16string CharDataText(std::u16string_view decoded) {
    std::u16string text = u"CHR: ";
    text += decoded;
    return text;
}

MonitorRow DataRow(std::size_t number, char16_t type, std::size_t count, std::u16string data) {
    return {FourDigits(number), std::u16string(1, type), FourDigits(count), std::move(data)};
}

Rgb RowBackground(std::u16string_view type) {
    if (type == u"R")
        return {246, 231, 176};
    if (type == u"S")
        return {211, 229, 250};
    if (type == u"C")
        return {255, 150, 150};
    return {178, 211, 23};
}

}  // namespace monitor
