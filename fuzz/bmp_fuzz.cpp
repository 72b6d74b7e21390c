// BMP files: a header is accepted only within its rules, and converting any file reads nothing
// outside it (the sanitizers watch), whatever the header promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "bmparray.h"
#include "fuzzcheck.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const std::optional<BmpHeader> header = ReadBmpHeader(file);
    if (header) {
        FUZZ_CHECK(size >= 2 && data[0] == 'B' && data[1] == 'M');
        FUZZ_CHECK(header->width >= 0);
        const std::uint16_t bits = header->bitCount;
        FUZZ_CHECK(bits == 0 || bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
    }
    // A decoder that agrees with the header, as the real one does for a picture it can read;
    // pictures too large to be worth it are refused as undecodable.
    const PictureDecoder decode = [&](std::span<const std::uint8_t>) -> std::optional<DecodedPicture> {
        if (!header)
            return std::nullopt;
        const long long width = header->width;
        const long long height = std::llabs(static_cast<long long>(header->height));
        if (width * height > 1 << 14)
            return std::nullopt;
        DecodedPicture picture{static_cast<int>(width), static_cast<int>(height), {}};
        picture.rgb.resize(static_cast<std::size_t>(width * height));
        for (std::size_t i = 0; i < picture.rgb.size(); ++i)
            picture.rgb[i] = size ? data[i % size] * 0x010101u : 0;
        return picture;
    };
    const BmpConversion conversion = BmpToArray(file, decode);
    FUZZ_CHECK((conversion.status == BmpConversion::Status::NotAccepted) == !header);
    FUZZ_CHECK(conversion.status == BmpConversion::Status::NotAccepted || !conversion.text.empty());
    return 0;
}
