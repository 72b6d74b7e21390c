#include "fileconvert.h"

#include <array>
#include <cstring>
#include <memory>

namespace quillon {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr std::size_t kProgressStep = 1 << 20;
constexpr std::string_view kEndRecord = ":00000001";

constexpr std::array<std::int8_t, 256> MakeHexValues() {
    std::array<std::int8_t, 256> values{};
    for (auto& v : values)
        v = -1;
    for (int i = 0; i < 10; ++i)
        values[static_cast<std::size_t>('0' + i)] = static_cast<std::int8_t>(i);
    for (int i = 0; i < 6; ++i) {
        values[static_cast<std::size_t>('A' + i)] = static_cast<std::int8_t>(10 + i);
        values[static_cast<std::size_t>('a' + i)] = static_cast<std::int8_t>(10 + i);
    }
    return values;
}
constexpr std::array<std::int8_t, 256> kHexValues = MakeHexValues();

inline char* PutValue(char* out, std::uint8_t b) {
    out[0] = '0';
    out[1] = 'x';
    out[2] = kDigits[b >> 4];
    out[3] = kDigits[b & 0x0F];
    return out + 4;
}

inline char* PutOffset(char* out, std::size_t offset) {
    std::memcpy(out, "/*", 2);
    for (int i = 0; i < 8; ++i)
        out[2 + i] = kDigits[(offset >> (28 - 4 * i)) & 0x0F];
    std::memcpy(out + 10, "H:*/", 4);
    return out + 14;
}

inline int HexPair(const char* p) {
    const int high = kHexValues[static_cast<std::uint8_t>(p[0])];
    const int low = kHexValues[static_cast<std::uint8_t>(p[1])];
    return (high | low) < 0 ? -1 : high << 4 | low;
}

void Report(ConvertProgress* progress, std::size_t done) {
    if (progress)
        progress->done.store(done, std::memory_order_relaxed);
}

}  // namespace

bool WriteCArrayText(std::string_view arrayName, const std::uint8_t* data, std::size_t count, const TextSink& sink,
                     ConvertProgress* progress) {
    if (progress)
        progress->total.store(count, std::memory_order_relaxed);
    std::string head = "const unsigned char ";
    head.append(arrayName).append("[]={\r\n\r\n");
    // One line of sixteen values with its comment takes 14 + 16 * 5 + 2 characters at most.
    constexpr std::size_t kLinesPerPiece = 1 << 14;
    // The first piece also holds the head; the last its closing line.
    std::unique_ptr<char[]> piece(new char[head.size() + kLinesPerPiece * 96 + 8]);
    char* out = piece.get();
    std::memcpy(out, head.data(), head.size());
    out += head.size();
    for (std::size_t i = 1; i <= count; ++i) {
        const std::uint8_t b = data[i - 1];
        if (i == count) {
            out = PutValue(out, b);
            std::memcpy(out, "\r\n", 2);
            out += 2;
        } else if (i % 16 == 0) {
            out = PutValue(out, b);
            std::memcpy(out, ",\r\n", 3);
            out += 3;
            if (i % (16 * kLinesPerPiece) == 0) {
                if (!sink(piece.get(), static_cast<std::size_t>(out - piece.get())))
                    return false;
                out = piece.get();
                Report(progress, i);
            }
        } else {
            if (i % 16 == 1)
                out = PutOffset(out, i - 1);
            out = PutValue(out, b);
            *out++ = ',';
        }
    }
    std::memcpy(out, "};\r\n", 4);
    out += 4;
    if (!sink(piece.get(), static_cast<std::size_t>(out - piece.get())))
        return false;
    Report(progress, count);
    return true;
}

std::string CArrayText(std::string_view arrayName, const std::uint8_t* data, std::size_t count,
                       ConvertProgress* progress) {
    std::string text;
    WriteCArrayText(
        arrayName, data, count,
        [&text](const char* piece, std::size_t size) {
            text.append(piece, size);
            return true;
        },
        progress);
    return text;
}

std::optional<std::vector<std::uint8_t>> CollectHexData(std::string_view text, HexType type,
                                                        ConvertProgress* progress) {
    const std::size_t end = text.find(kEndRecord);
    if (end == std::string_view::npos)
        return std::nullopt;
    if (progress)
        progress->total.store(end, std::memory_order_relaxed);
    std::vector<std::uint8_t> data;
    data.reserve(end / 2);
    const char* p = text.data();
    std::size_t pos = 0;
    std::size_t nextReport = kProgressStep;
    while (pos < end) {
        const char* colon = static_cast<const char*>(std::memchr(p + pos, ':', end - pos));
        if (!colon)
            break;
        const std::size_t start = static_cast<std::size_t>(colon - p);
        if (start + 11 > end)
            return std::nullopt;
        const int count = HexPair(colon + 1);
        if (count < 0)
            return std::nullopt;
        const std::size_t next = start + 2 * static_cast<std::size_t>(count) + 11;
        if (next > end)
            return std::nullopt;
        // Address and checksum are not interpreted, but they must be hex digits too.
        for (std::size_t i = 3; i < 9; i += 2)
            if (HexPair(colon + i) < 0)
                return std::nullopt;
        if (HexPair(p + next - 2) < 0)
            return std::nullopt;
        // Only data records carry image bytes: extended address and start records do not.
        const bool take = HexPair(colon + 7) == 0 && (type == HexType::Type1 || start != 0);
        for (const char* d = colon + 9; d < p + next - 2; d += 2) {
            const int value = HexPair(d);
            if (value < 0)
                return std::nullopt;
            if (take)
                data.push_back(static_cast<std::uint8_t>(value));
        }
        pos = next;
        if (pos >= nextReport) {
            Report(progress, pos);
            nextReport = pos + kProgressStep;
        }
    }
    Report(progress, end);
    return data;
}

}  // namespace quillon
