// The settings file: a text that parses is written out and reads back as the same document.
// Inputs are tried as they are and sealed with a matching end line, so the fuzzer reaches the
// lines behind the checksum.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzzcheck.h"
#include "settingsdocument.h"

namespace {

std::uint32_t Crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return ~crc;
}

void CheckRoundTrip(std::string_view text) {
    const auto document = platform::SettingsDocument::Parse(text);
    if (!document)
        return;
    const std::string written = document->Format();
    const auto again = platform::SettingsDocument::Parse(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *document);
    FUZZ_CHECK(again->Format() == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckRoundTrip(text);
    char end[16];
    std::snprintf(end, sizeof end, "end %08X\n", Crc32(text));
    CheckRoundTrip(std::string(text) + end);
    return 0;
}
