/*
 * Checks the histogram against percentiles computed from the full sorted samples, then its limits
 * and its coarse bands. Each case fills a histogram and a plain vector with the same values, so
 * whatever the buckets lose shows as a difference between the two. The samples come from a seeded
 * generator, so a failure can be repeated.
 */
#include "latencyhistogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

using morrowgate::LatencyHistogram;

namespace {

// A small fixed generator, so every run sees the same samples.
struct Lcg {
    std::uint64_t state;
    std::uint64_t Next() {
        // Wraps modulo 2^64 by design of unsigned arithmetic. The low bits of such a generator
        // repeat after short periods, so only the upper 31 are handed out.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    }
};

std::uint64_t NearestRank(std::vector<std::uint64_t> values, double p) {
    std::sort(values.begin(), values.end());
    // The rank counts from 1: for p50 of 7 values, 3.5 rounds up to 4, which is index 3. A rank of
    // 0 is raised to 1 so the index cannot wrap.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    return values[std::max<std::size_t>(rank, 1) - 1];
}

TEST(LatencyHistogram, PercentilesStayWithinTheBucketPrecisionOfTheExactOnes) {
    const struct {
        const char* name;
        std::function<std::uint64_t(Lcg&)> draw;
        std::size_t count;
    } cases[] = {
        {"20 ms +- 5 ms", [](Lcg& g) { return 15000 + g.Next() % 10001; }, 20000},
        {"below 512 us, exact", [](Lcg& g) { return g.Next() % 512; }, 5000},
        {"100 us to 10 s, log spread",
         [](Lcg& g) { return static_cast<std::uint64_t>(100.0 * std::pow(10.0, (g.Next() % 100000) / 20000.0)); },
         30000},
        {"one value", [](Lcg&) { return std::uint64_t{20321}; }, 7},
    };
    for (const auto& c : cases) {
        // Seeded anew for each case, so adding or reordering cases does not change the samples of
        // the others.
        Lcg g{42};
        LatencyHistogram histogram;
        std::vector<std::uint64_t> values;
        for (std::size_t i = 0; i < c.count; ++i) {
            values.push_back(c.draw(g));
            histogram.Add(values.back());
        }
        EXPECT_EQ(histogram.Count(), c.count) << c.name;
        EXPECT_EQ(histogram.MinUs(), *std::min_element(values.begin(), values.end())) << c.name;
        EXPECT_EQ(histogram.MaxUs(), *std::max_element(values.begin(), values.end())) << c.name;
        for (const double p : {1.0, 50.0, 90.0, 99.0, 99.9, 100.0}) {
            const std::uint64_t exact = NearestRank(values, p);
            const auto got = histogram.PercentileUs(p);
            // Below 512 µs there is no tolerance. Above it, half a bucket is at most 1/512 of the
            // value, and 1 µs more covers rounding: at 20000 µs about 40 µs are allowed.
            const double allowed = exact < 512 ? 0.0 : static_cast<double>(exact) / 512.0 + 1.0;
            EXPECT_LE(std::abs(static_cast<double>(got) - static_cast<double>(exact)), allowed)
                << c.name << " p" << p << ": " << got << " vs " << exact;
        }
    }
}

TEST(LatencyHistogram, EmptyAndOutOfRangeValues) {
    LatencyHistogram histogram;
    EXPECT_EQ(histogram.Count(), 0u);
    EXPECT_EQ(histogram.PercentileUs(50), 0u);
    EXPECT_EQ(histogram.MinUs(), 0u);
    EXPECT_EQ(histogram.MeanUs(), 0.0);
    // Clamped to kLargestUs before it is summed, as the mean below shows: the sum of both samples
    // is exactly that limit.
    histogram.Add(~std::uint64_t{0});
    histogram.Add(0);
    EXPECT_EQ(histogram.MaxUs(), LatencyHistogram::kLargestUs);
    EXPECT_EQ(histogram.PercentileUs(100), LatencyHistogram::kLargestUs);
    EXPECT_EQ(histogram.PercentileUs(50), 0u);
    EXPECT_DOUBLE_EQ(histogram.MeanUs(), static_cast<double>(LatencyHistogram::kLargestUs) / 2.0);
}

TEST(LatencyHistogram, BandsHoldValuesUpToAndIncludingTheirEdge) {
    const struct {
        std::uint64_t us;
        std::size_t band;
    } cases[] = {
        {0, 0}, {100, 0}, {101, 1}, {200, 1}, {999, 3}, {1000, 3}, {1001, 4}, {20000, 7}, {25000, 8},
        {100000000, 18}, {100000001, 19}, {LatencyHistogram::kLargestUs, 19},
    };
    for (const auto& c : cases) {
        LatencyHistogram histogram;
        histogram.Add(c.us);
        const auto& bands = histogram.Bands();
        EXPECT_EQ(bands[c.band], 1u) << c.us;
        // The other 19 bands must stay at zero, so a value counted in two bands fails too.
        EXPECT_EQ(std::count(bands.begin(), bands.end(), 0u), static_cast<long>(bands.size() - 1)) << c.us;
    }
}

}  // namespace
