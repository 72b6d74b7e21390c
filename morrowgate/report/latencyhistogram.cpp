#include "latencyhistogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace morrowgate {

namespace {

constexpr int kSubBits = 8;
constexpr std::uint64_t kSub = std::uint64_t{1} << kSubBits;
// Buckets 0..2*kSub-1 are single microseconds; each power of two above adds kSub more.
constexpr std::size_t kBucketCount = static_cast<std::size_t>((40 - kSubBits + 1) * kSub);

struct Range {
    std::uint64_t low;
    std::uint64_t width;
};

Range RangeOf(std::size_t index) {
    if (index < 2 * kSub)
        return {index, 1};
    const std::size_t group = index >> kSubBits;  // 2 and up
    const int shift = static_cast<int>(group) - 1;
    const std::uint64_t mantissa = index - (group - 1) * kSub;  // kSub..2*kSub-1
    return {mantissa << shift, std::uint64_t{1} << shift};
}

}  // namespace

LatencyHistogram::LatencyHistogram() : m_buckets(kBucketCount, 0) {}

std::size_t LatencyHistogram::BucketOf(std::uint64_t us) {
    if (us < 2 * kSub)
        return static_cast<std::size_t>(us);
    const int top = std::bit_width(us) - 1;  // kSubBits + 1 and up
    const int shift = top - kSubBits;
    return static_cast<std::size_t>(shift) * kSub + static_cast<std::size_t>(us >> shift);
}

void LatencyHistogram::Add(std::uint64_t us) {
    us = std::min(us, kLargestUs);
    ++m_buckets[BucketOf(us)];
    const auto band = std::lower_bound(kBandEdgesUs.begin(), kBandEdgesUs.end(), us) - kBandEdgesUs.begin();
    ++m_bands[static_cast<std::size_t>(band)];
    m_min = m_count == 0 ? us : std::min(m_min, us);
    m_max = std::max(m_max, us);
    m_sum += us;
    ++m_count;
}

std::uint64_t LatencyHistogram::PercentileUs(double p) const {
    if (m_count == 0)
        return 0;
    const double wanted = std::ceil(std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(m_count));
    const auto rank = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(wanted), 1, m_count);
    if (rank == m_count)
        return m_max;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < m_buckets.size(); ++i) {
        seen += m_buckets[i];
        if (seen >= rank) {
            const Range range = RangeOf(i);
            return std::clamp(range.low + (range.width - 1) / 2, m_min, m_max);
        }
    }
    return m_max;
}

}  // namespace morrowgate
