// Intel HEX files: records written from any bytes collect back to those bytes, and no input
// yields more data than its hex digits can hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fileconvert.h"
#include "fuzzcheck.h"

using namespace quillon;

namespace {

// Data records of up to 16 bytes from address 0, then the end record.
std::string HexFile(const std::uint8_t* data, std::size_t size) {
    std::string text;
    char field[8];
    for (std::size_t at = 0; at < size; at += 16) {
        const std::size_t n = std::min<std::size_t>(16, size - at);
        unsigned sum = static_cast<unsigned>(n + ((at >> 8) & 0xFF) + (at & 0xFF));
        std::snprintf(field, sizeof field, ":%02X", static_cast<unsigned>(n));
        text += field;
        std::snprintf(field, sizeof field, "%04X00", static_cast<unsigned>(at & 0xFFFF));
        text += field;
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(field, sizeof field, "%02X", data[at + i]);
            text += field;
            sum += data[at + i];
        }
        std::snprintf(field, sizeof field, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += field;
    }
    return text + ":00000001FF\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const HexType type : {HexType::Type1, HexType::Type2}) {
        const auto collected = CollectHexData(text, type);
        if (collected)
            FUZZ_CHECK(collected->size() * 2 <= size);
    }
    const std::vector<std::uint8_t> bytes(data, data + std::min<std::size_t>(size, 4096));
    const auto back = CollectHexData(HexFile(bytes.data(), bytes.size()), HexType::Type1);
    FUZZ_CHECK(back.has_value() && *back == bytes);
    return 0;
}
