#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace morrowgate {

/// Latencies in microseconds, counted into fixed buckets: exact below 512 µs, above that each
/// power of two is cut into 256 equal buckets, so a percentile is off by at most 1/512 of its
/// value (40 µs at 20 ms). Memory does not grow with the number of samples.
class LatencyHistogram {
public:
    /// Larger values are counted as this (about 12.7 days).
    static constexpr std::uint64_t kLargestUs = (std::uint64_t{1} << 40) - 1;
    /// Upper edges of the coarse bands the report shows, in µs (1-2-5 steps, 100 µs to 100 s);
    /// one more band holds what lies above the last edge.
    static constexpr std::array<std::uint64_t, 19> kBandEdgesUs{
        100,    200,    500,     1000,    2000,    5000,     10000,    20000,    50000,    100000,
        200000, 500000, 1000000, 2000000, 5000000, 10000000, 20000000, 50000000, 100000000};

    LatencyHistogram();

    void Add(std::uint64_t us);

    std::uint64_t Count() const { return m_count; }
    std::uint64_t MinUs() const { return m_count ? m_min : 0; }
    std::uint64_t MaxUs() const { return m_max; }
    double MeanUs() const { return m_count ? static_cast<double>(m_sum) / static_cast<double>(m_count) : 0.0; }
    /// The nearest-rank percentile (0 < p <= 100): the middle of the bucket that holds it, kept
    /// within the smallest and largest sample; 0 without samples.
    std::uint64_t PercentileUs(double p) const;
    /// Samples per coarse band: band i holds edge[i-1] < value <= edge[i], the last one the rest.
    const std::array<std::uint64_t, kBandEdgesUs.size() + 1>& Bands() const { return m_bands; }

private:
    static std::size_t BucketOf(std::uint64_t us);

    std::vector<std::uint64_t> m_buckets;  // sized once, never grows
    std::array<std::uint64_t, kBandEdgesUs.size() + 1> m_bands{};
    std::uint64_t m_count = 0;
    std::uint64_t m_sum = 0;
    std::uint64_t m_min = 0;
    std::uint64_t m_max = 0;
};

}  // namespace morrowgate
