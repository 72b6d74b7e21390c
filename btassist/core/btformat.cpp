#include "btformat.h"

#include <cstdio>

#include "hexdigit.h"

namespace btassist {

namespace {

using platform::HexDigit;

// Reads the hex digits of text[from, from + count) into value; false on any other character.
bool ReadHex(const std::string& text, std::size_t from, std::size_t count, std::uint64_t& value) {
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0)
            return false;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return true;
}

}  // namespace

const char* YesNo(bool yes) {
    return yes ? "√" : "×";
}

std::string FormatUtcTime(std::optional<std::time_t> time) {
    if (!time)
        return {};
    std::tm utc{};
    if (!gmtime_r(&*time, &utc))
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%d.%02d.%02d %02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::optional<Guid> ParseGuid(const std::string& text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    Guid guid;
    std::uint64_t value = 0;
    if (!ReadHex(text, 0, 8, value))
        return std::nullopt;
    guid.data1 = static_cast<std::uint32_t>(value);
    if (!ReadHex(text, 9, 4, value))
        return std::nullopt;
    guid.data2 = static_cast<std::uint16_t>(value);
    if (!ReadHex(text, 14, 4, value))
        return std::nullopt;
    guid.data3 = static_cast<std::uint16_t>(value);
    const std::size_t bytes[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (std::size_t i = 0; i < 8; ++i) {
        if (!ReadHex(text, bytes[i], 2, value))
            return std::nullopt;
        guid.data4[i] = static_cast<std::uint8_t>(value);
    }
    return guid;
}

namespace {

std::string GuidText(const Guid& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned>(g.data1),
                  g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                  g.data4[7]);
    return text;
}

}  // namespace

std::string FormatServices(const std::vector<Guid>& services) {
    char count[64];
    std::snprintf(count, sizeof count, "GUID 服务个数：%lu", static_cast<unsigned long>(services.size()));
    std::string text = count;
    for (const Guid& g : services)
        text += "\r\n" + GuidText(g);
    return text;
}

std::string DeviceText(const std::string& name, const std::string& address) {
    return name + " - " + address;
}

}  // namespace btassist
