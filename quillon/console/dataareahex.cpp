#include "dataareahex.h"

#include "hexdigit.h"

namespace quillon {

using platform::HexDigit;

std::string HexDisplayText(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(count * 3, ' ');
    for (std::size_t i = 0; i < count; ++i) {
        text[i * 3] = kDigits[bytes[i] >> 4];
        text[i * 3 + 1] = kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::vector<std::uint8_t> HexTextToBytes(std::string_view text, std::size_t limit) {
    // Non-ASCII characters are never digits, so the text's encoding does not matter here.
    std::vector<std::uint8_t> bytes;
    std::size_t i = 0;
    while (i < text.size() && bytes.size() < limit) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        if (i + 1 >= text.size())
            break;
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            break;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
        i += 2;
    }
    return bytes;
}

}  // namespace quillon
