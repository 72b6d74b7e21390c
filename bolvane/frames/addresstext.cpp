#include "addresstext.h"

#include <cstdio>

namespace bolvane {

namespace {

bool IsGbkLead(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}

std::string Numbered(std::string prefix, int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", number);
    return prefix + digits;
}

}  // namespace

bool ContainsGbk(std::string_view text, std::string_view needle) {
    if (needle.empty())
        return true;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, needle.size(), needle) == 0)
            return true;
        i += IsGbkLead(static_cast<unsigned char>(text[i])) ? 2 : 1;
    }
    return false;
}

std::string DipSwitchEntry(int address) {
    return Numbered(std::string(kDipSwitchGbk) + std::string(kFullColonGbk), address);
}

std::string FixedAddressEntry(int address) {
    return Numbered(std::string(kFixedAddressGbk), address);
}

}  // namespace bolvane
