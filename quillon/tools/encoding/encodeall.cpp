#include "encodeall.h"

#include <cstdio>

namespace quillon {

namespace {

template <typename T>
void AppendValues(std::string& out, const std::vector<T>& values, ValueStyle style, int digits) {
    static const char* const kFormats[3][2] = {{"0x%0*X,", "0x%0*X"}, {"%0*X,", "%0*X"}, {"%0*X ", "%0*X"}};
    const auto& format = kFormats[static_cast<int>(style)];
    char buf[16];
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::snprintf(buf, sizeof buf, format[i + 1 == values.size() ? 1 : 0], digits,
                      static_cast<unsigned>(values[i]));
        out += buf;
    }
}

}  // namespace

std::string EncodeAll(std::u16string_view text, ValueStyle style, const TextEncoder& encode) {
    struct Entry {
        const char* heading;
        TextEncoding encoding;
    };
    static const Entry kEntries[] = {{"ANSI编码：\r\n", TextEncoding::Ansi},
                                     {"OEM编码：\r\n", TextEncoding::Oem},
                                     {"Macintosh编码：\r\n", TextEncoding::Macintosh},
                                     {"UTF7编码：\r\n", TextEncoding::Utf7},
                                     {"UTF8编码：\r\n", TextEncoding::Utf8}};
    std::string out;
    for (const Entry& entry : kEntries) {
        out += entry.heading;
        AppendValues(out, encode(entry.encoding, text), style, 2);
        out += "\r\n\r\n";
    }
    out += "UNICODE编码(16位，小端模式)：\r\n";
    AppendValues(out, std::vector<char16_t>(text.begin(), text.end()), style, 4);
    out += "\r\n\r\n";
    return out;
}

}  // namespace quillon
