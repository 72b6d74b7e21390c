#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace monitor {

/// One row of a monitor list, as its four columns show it.
struct MonitorRow {
    std::u16string number;  // "序号"
    std::u16string type;    // "C/O/R/S"
    std::u16string count;   // "数据长度"
    std::u16string data;    // "数据"

    bool operator==(const MonitorRow&) const = default;
};

struct Rgb {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;

    bool operator==(const Rgb&) const = default;
};

constexpr char16_t kOpenedType = u'O';
constexpr char16_t kClosedType = u'C';
constexpr char16_t kSentType = u'S';
constexpr char16_t kReceivedType = u'R';

/// A row number or byte count as "%04d".
std::u16string FourDigits(std::size_t value);

/// The "O" (opened) or "C" (closed) row with " - " in both data columns.
MonitorRow StateRow(std::size_t number, bool opened);

/// "ASC: " and every byte as two lower-case hexadecimal digits followed by a blank.
std::u16string HexDataText(const std::uint8_t* bytes, std::size_t count);

/// "CHR: " followed by the bytes already decoded from the ANSI code page.
std::u16string CharDataText(std::u16string_view decoded);

/// An "S" or "R" row for count bytes shown as the given data text.
MonitorRow DataRow(std::size_t number, char16_t type, std::size_t count, std::u16string data);

/// The background a row is painted with, chosen by the text of its "C/O/R/S" column.
Rgb RowBackground(std::u16string_view type);

}  // namespace monitor
