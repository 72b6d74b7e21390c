#pragma once

#include <cstdint>
#include <vector>

// A BMP file as a test writes it: the stored rows (bottom row first for a positive height) are
// padded to whole 32-bit words; 1-, 4- and 8-bit files get a grey-scale colour table, so in a
// 1-bit file index 0 is black and 1 is white.
inline std::vector<std::uint8_t> MakeBmp(int bitCount, int width, int height,
                                         const std::vector<std::vector<std::uint8_t>>& storedRows) {
    const std::size_t stride = (static_cast<std::size_t>(bitCount) * static_cast<std::size_t>(width) + 31) / 32 * 4;
    const std::size_t colours = bitCount <= 8 ? std::size_t{1} << bitCount : 0;
    const std::size_t offset = 14 + 40 + colours * 4;
    const std::size_t imageSize = stride * storedRows.size();
    std::vector<std::uint8_t> file(offset + imageSize, 0);
    auto put = [&](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<std::uint32_t>(file.size()), 4);
    put(10, static_cast<std::uint32_t>(offset), 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, static_cast<std::uint32_t>(bitCount), 2);
    put(34, static_cast<std::uint32_t>(imageSize), 4);
    for (std::size_t i = 0; i < colours; ++i) {
        const auto grey = static_cast<std::uint8_t>(colours == 1 ? 0 : i * 255 / (colours - 1));
        put(54 + i * 4, static_cast<std::uint32_t>(grey | grey << 8 | grey << 16), 4);
    }
    for (std::size_t r = 0; r < storedRows.size(); ++r)
        for (std::size_t i = 0; i < storedRows[r].size() && i < stride; ++i)
            file[offset + r * stride + i] = storedRows[r][i];
    return file;
}
