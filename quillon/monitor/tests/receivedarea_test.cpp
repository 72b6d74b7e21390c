#include "receivedarea.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Records every hand-over; refuses them while refusing is set.
struct Window {
    std::vector<Bytes> rows;
    bool refusing = false;

    monitor::ReceivedArea::Handover Handover() {
        return [this](const std::uint8_t* bytes, std::size_t count) {
            EXPECT_LE(count, monitor::ReceivedArea::kCapacity);
            if (refusing)
                return false;
            rows.emplace_back(bytes, bytes + count);
            return true;
        };
    }
    std::vector<std::size_t> Sizes() const {
        std::vector<std::size_t> sizes;
        for (const Bytes& row : rows)
            sizes.push_back(row.size());
        return sizes;
    }
    Bytes Joined() const {
        Bytes all;
        for (const Bytes& row : rows)
            all.insert(all.end(), row.begin(), row.end());
        return all;
    }
};

Bytes Counting(std::size_t count, std::size_t start = 0) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>((start + i) * 7 + (start + i) / 256);
    return bytes;
}

}  // namespace

TEST(MonitorReceivedArea, RecordsWithinOnePeriodMakeOneRow) {
    Window window;
    monitor::ReceivedArea area(window.Handover());
    const Bytes a{0x41}, b{0x42, 0x43}, c{0x44, 0x45, 0x46};
    for (const Bytes* record : {&a, &b, &c})
        ASSERT_TRUE(area.Append(record->data(), record->size()));
    EXPECT_TRUE(window.rows.empty()) << "nothing is handed over before the delivery";
    ASSERT_TRUE(area.Deliver());
    EXPECT_EQ(window.rows, (std::vector<Bytes>{{0x41, 0x42, 0x43, 0x44, 0x45, 0x46}}));
    EXPECT_EQ(area.Count(), 0u);
    ASSERT_TRUE(area.Deliver());
    EXPECT_EQ(window.rows.size(), 1u) << "an empty area hands nothing over";
}

TEST(MonitorReceivedArea, BytesThatDoNotFitHandOverTheAreaEarly) {
    struct Case {
        const char* what;
        std::vector<std::size_t> records;
        std::vector<std::size_t> rowsBeforeDelivery;  // early rows
        std::size_t leftInArea;
    };
    const Case cases[] = {
        {"fills exactly", {4000, 96}, {}, 4096},
        {"one byte too many", {4000, 97}, {4000}, 97},
        {"a full area then one byte", {4096, 1}, {4096}, 1},
        {"two large records", {3000, 3000, 3000}, {3000, 3000}, 3000},
        {"larger than the area", {10000}, {4096, 4096}, 1808},
        {"after a partly filled area", {100, 5000}, {100, 4096}, 904},
    };
    for (const Case& c : cases) {
        Window window;
        monitor::ReceivedArea area(window.Handover());
        Bytes sent;
        for (std::size_t size : c.records) {
            const Bytes record = Counting(size, sent.size());
            sent.insert(sent.end(), record.begin(), record.end());
            ASSERT_TRUE(area.Append(record.data(), record.size())) << c.what;
        }
        EXPECT_EQ(window.Sizes(), c.rowsBeforeDelivery) << c.what;
        EXPECT_EQ(area.Count(), c.leftInArea) << c.what;
        ASSERT_TRUE(area.Deliver());
        EXPECT_EQ(window.Joined(), sent) << c.what << ": every byte, once, in order";
    }
}

TEST(MonitorReceivedArea, RefusedHandOverKeepsTheBytes) {
    Window window;
    monitor::ReceivedArea area(window.Handover());
    const Bytes first = Counting(4000);
    ASSERT_TRUE(area.Append(first.data(), first.size()));
    window.refusing = true;
    EXPECT_FALSE(area.Deliver());
    EXPECT_EQ(area.Count(), 4000u);
    const Bytes more = Counting(200, 4000);
    EXPECT_FALSE(area.Append(more.data(), more.size())) << "does not fit and cannot be handed over";
    EXPECT_EQ(area.Count(), 4000u) << "the area never holds more than it can";
    window.refusing = false;
    ASSERT_TRUE(area.Deliver());
    EXPECT_EQ(window.rows, std::vector<Bytes>{first});
}

TEST(MonitorReceivedArea, RandomRecordsArriveWholeAndInOrder) {
    std::mt19937 random(12);
    std::uniform_int_distribution<std::size_t> recordSize(1, 4072);
    std::uniform_int_distribution<int> deliverNow(0, 9);
    Window window;
    monitor::ReceivedArea area(window.Handover());
    Bytes sent;
    for (int i = 0; i < 2000; ++i) {
        const Bytes record = Counting(recordSize(random), sent.size());
        sent.insert(sent.end(), record.begin(), record.end());
        ASSERT_TRUE(area.Append(record.data(), record.size()));
        if (deliverNow(random) == 0) {
            ASSERT_TRUE(area.Deliver());
        }
    }
    ASSERT_TRUE(area.Deliver());
    EXPECT_EQ(window.Joined(), sent);
}
