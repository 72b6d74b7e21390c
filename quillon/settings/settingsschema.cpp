/*
 * Turns setting names and values into their stored form and back without touching a file.
 * softsettings.cpp writes texts through Utf16Field and reads them through TextOfUtf16Field. A
 * page's send texts are found by names built from its prefix, so a changed prefix would no longer
 * reach texts already stored.
 */
#include "settingsschema.h"

#include <algorithm>
#include <cstdint>

namespace quillon {

namespace {

const char* PagePrefix(SendPage page) {
    switch (page) {
    case SendPage::Com:
        return "COM";
    case SendPage::Usb:
        return "USB";
    case SendPage::Net:
        return "NET";
    case SendPage::Server:
        return "SERVER";
    }
    return "COM";
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string SendTextName(SendPage page) {
    return std::string(PagePrefix(page)) + "Send";
}

std::string MoreSendName(SendPage page, int row) {
    return std::string(PagePrefix(page)) + "MoreSend" + std::to_string(row);
}

std::vector<std::uint8_t> Utf16Field(std::u16string_view text, std::size_t fieldBytes, FieldEnd end) {
    const std::size_t capacity = fieldBytes / 2;
    // A Terminated text gets 15 of the 16 units in a 32-byte field, while MayFill gives a text all
    // 128 units of a 256-byte field.
    const std::size_t room = end == FieldEnd::Terminated && capacity > 0 ? capacity - 1 : capacity;
    std::size_t units = std::min(text.size(), room);
    // Here text[units] is the first dropped unit; the size check keeps that index in range when
    // nothing is cut.
    if (units > 0 && units < text.size() && IsHighSurrogate(text[units - 1]) && IsLowSurrogate(text[units]))
        --units;
    std::vector<std::uint8_t> field(fieldBytes, 0);
    for (std::size_t i = 0; i < units; ++i) {
        field[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        field[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    return field;
}

std::u16string TextOfUtf16Field(const std::vector<std::uint8_t>& field) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < field.size(); i += 2) {
        const auto unit = static_cast<char16_t>(field[i] | (field[i + 1] << 8));
        if (unit == 0)
            break;
        text.push_back(unit);
    }
    return text;
}

std::vector<std::uint8_t> BytesOfAnsiField(const std::vector<std::uint8_t>& field) {
    return {field.begin(), std::find(field.begin(), field.end(), std::uint8_t{0})};
}

std::uint32_t NumberOfDecimalText(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    std::int64_t value = 0;
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    // Clamping at each digit keeps value * 10 + 9 well inside 64 bits however long the text is:
    // "99999999999" stays at 2147483647, and "-1" returns 0xFFFFFFFF.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min(value * 10 + (text[i] - u'0'), limit);
    return static_cast<std::uint32_t>(negative ? -value : value);
}

}  // namespace quillon
