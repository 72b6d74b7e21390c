// Throughput of the checksum calculator's CRCs on 16 MB, beside a plain byte-table CRC-32
// computed in the same run as the yardstick.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "checksum.h"

namespace {

constexpr std::size_t kBytes = 16 * 1024 * 1024;

std::array<std::uint32_t, 256> ByteTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

std::uint32_t ByteTableCrc32(quillon::ByteSpan data) {
    static const auto table = ByteTable();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t b : data)
        crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF];
    return crc ^ 0xFFFFFFFFu;
}

// Best of several runs, in MB/s (10^6 bytes per second).
double Throughput(const std::function<std::uint32_t(quillon::ByteSpan)>& crc, quillon::ByteSpan data,
                  std::uint32_t* result) {
    double best = 0;
    for (int run = 0; run < 7; ++run) {
        const auto start = std::chrono::steady_clock::now();
        *result = crc(data);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::max(best, static_cast<double>(data.size()) / took.count() / 1e6);
    }
    return best;
}

}  // namespace

int main() {
    std::vector<std::uint8_t> buffer(kBytes);
    std::mt19937 random(1);
    for (auto& b : buffer)
        b = static_cast<std::uint8_t>(random());
    const quillon::ByteSpan data(buffer);

    struct Entry {
        const char* name;
        std::function<std::uint32_t(quillon::ByteSpan)> crc;
    } entries[] = {
        {"byte-table CRC-32 (yardstick)", ByteTableCrc32},
        {"CRC8", [](quillon::ByteSpan d) -> std::uint32_t { return quillon::CRC8(d); }},
        {"CRC16Default", [](quillon::ByteSpan d) -> std::uint32_t { return quillon::CRC16Default(d); }},
        {"CRC16CCITT", [](quillon::ByteSpan d) -> std::uint32_t { return quillon::CRC16CCITT(d); }},
        {"CRC16RTU", [](quillon::ByteSpan d) -> std::uint32_t { return quillon::CRC16RTU(d); }},
        {"CRC32Default", [](quillon::ByteSpan d) -> std::uint32_t { return quillon::CRC32Default(d); }},
    };
    std::printf("%-32s %10s  %s\n", "16 MB of random bytes", "MB/s", "result");
    for (const auto& e : entries) {
        std::uint32_t result = 0;
        const double mbps = Throughput(e.crc, data, &result);
        std::printf("%-32s %10.0f  %08X\n", e.name, mbps, static_cast<unsigned>(result));
    }
    return 0;
}
