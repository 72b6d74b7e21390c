#pragma once

#include <optional>
#include <string>
#include <utility>

namespace sermond {

/// The character format of a serial line: data bits, parity and stop bits, as in "8E1".
struct LineFormat {
    int dataBits = 8;   // 5..8
    char parity = 'N';  // N none, E even, O odd, M mark, S space
    int stopBits = 1;   // 1 or 2
    bool operator==(const LineFormat&) const = default;
};

/// "8E1", "7o2" …; nullopt when it is not one.
std::optional<LineFormat> ParseLineFormat(const std::string& text);

/// "PORT=8E1" (the port as clients name it; the last '=' divides); nullopt when malformed.
std::optional<std::pair<std::string, LineFormat>> ParseLineFormatOption(const std::string& text);

}  // namespace sermond
