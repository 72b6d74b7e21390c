// Ketterly's typed send text and config.ini: hexadecimal text of bytes parses back to the bytes,
// and a loaded header is the four bytes after the first key within the part read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "consolecore.h"
#include "fuzzcheck.h"

using namespace ketterly;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const lockproto::Bytes parsed = ParseSendText(text);
    // Every byte starts at its own three-character position among the characters that count.
    FUZZ_CHECK(parsed.size() * 3 <= std::min(text.size(), kMaxSendChars) + 2);
    const std::string shown = HexText(parsed.data(), parsed.size());
    FUZZ_CHECK(ParseSendText(shown) == parsed);
    const lockproto::Bytes raw(data, data + size);
    const lockproto::Bytes first(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(size, kMaxSendChars / 3)));
    FUZZ_CHECK(ParseSendText(HexText(first.data(), first.size())) == first);

    lockproto::FrameHeader header{1, 2, 3, 4};
    const lockproto::FrameHeader before = header;
    const HeaderLoad load = LoadFrameHeader(text, header);
    const std::size_t at = text.substr(0, 100).find("HEAD=");
    if (load == HeaderLoad::Loaded) {
        FUZZ_CHECK(at != std::string::npos && at + 9 <= std::min<std::size_t>(text.size(), 100));
        FUZZ_CHECK(std::equal(header.begin(), header.end(), data + at + 5));
    } else {
        FUZZ_CHECK(header == before);
    }
    return 0;
}
