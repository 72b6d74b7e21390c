#include "lineformat.h"

#include <cctype>

namespace sermond {

std::optional<LineFormat> ParseLineFormat(const std::string& text) {
    if (text.size() != 3 || text[0] < '5' || text[0] > '8' || (text[2] != '1' && text[2] != '2'))
        return std::nullopt;
    const char parity = static_cast<char>(std::toupper(static_cast<unsigned char>(text[1])));
    if (parity != 'N' && parity != 'E' && parity != 'O' && parity != 'M' && parity != 'S')
        return std::nullopt;
    return LineFormat{text[0] - '0', parity, text[2] - '0'};
}

std::optional<std::pair<std::string, LineFormat>> ParseLineFormatOption(const std::string& text) {
    const auto equals = text.rfind('=');
    if (equals == std::string::npos || equals == 0)
        return std::nullopt;
    const auto format = ParseLineFormat(text.substr(equals + 1));
    if (!format)
        return std::nullopt;
    return std::make_pair(text.substr(0, equals), *format);
}

}  // namespace sermond
