#include "consolecore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

using namespace ketterly;
using lockproto::Bytes;

TEST(SendText, FollowsTheThreeColumnReadingRule) {
    struct Case {
        const char* typed;
        Bytes bytes;
    } cases[] = {
        {"12 34 56 78", {0x12, 0x34, 0x56, 0x78}},
        {"1234", {0x12, 0x04}},  // the second read starts at the 4
        {"0a 0b 0c 0d", {0x0A, 0x0B, 0x0C, 0x0D}},
        {"12\r\n34", {0x12, 0x34}},
        {"  12", {0x12, 0x02}},  // position 0 skips the blanks; position 3 lands on the 2
        {"1 2 3", {0x01, 0x03}},  // position 3 is the blank before the 3
        {"12 zz 34", {0x12}},  // no digit at position 3 ends the reading
        {"", {}},
        {"   ", {}},
        {"F", {0x0F}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseSendText(c.typed), c.bytes) << '"' << c.typed << '"';

    std::string many;
    for (int i = 0; i < 400; ++i)
        many += "AB ";
    EXPECT_EQ(ParseSendText(many).size(), 341u) << "only 1023 characters are read";
}

TEST(SendText, HexTextIsUpperCaseWithTrailingBlank) {
    const Bytes bytes{0x0A, 0xFF, 0x00};
    EXPECT_EQ(HexText(bytes.data(), bytes.size()), "0A FF 00 ");
    EXPECT_EQ(HexText(nullptr, 0), "");
}

TEST(FrameHeaderConfig, TakesTheFourBytesAfterTheKey) {
    struct Case {
        std::string file;
        HeaderLoad result;
        lockproto::FrameHeader header;
    } cases[] = {
        {"HEAD=ABCD\r\n", HeaderLoad::Loaded, {'A', 'B', 'C', 'D'}},
        {"; lock tool\r\nHEAD=\x01\x02\x03\x04", HeaderLoad::Loaded, {1, 2, 3, 4}},
        {"HEAD=AB", HeaderLoad::KeyMissing, {9, 9, 9, 9}},  // cut short: unchanged
        {"HEADER=ABCD", HeaderLoad::KeyMissing, {9, 9, 9, 9}},
        {std::string(96, ' ') + "HEAD=ABCD", HeaderLoad::KeyMissing, {9, 9, 9, 9}},  // beyond 100 bytes
        {"head=abcd HEAD=WXYZ HEAD=QQQQ", HeaderLoad::Loaded, {'W', 'X', 'Y', 'Z'}},
    };
    for (const auto& c : cases) {
        lockproto::FrameHeader header{9, 9, 9, 9};
        EXPECT_EQ(LoadFrameHeader(c.file, header), c.result) << c.file;
        EXPECT_EQ(header, c.header) << c.file;
    }
}

TEST(SerialBurstTest, ShowsABurstAfterFiveQuietTicksAndNeverOverruns) {
    SerialBurst burst;
    for (std::uint8_t b : {1, 2, 3})
        EXPECT_FALSE(burst.Add(b));
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(burst.Tick());
    EXPECT_FALSE(burst.Add(4)) << "a byte before the fifth tick restarts the countdown";
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(burst.Tick());
    EXPECT_EQ(burst.Tick(), (Bytes{1, 2, 3, 4}));
    EXPECT_FALSE(burst.Tick());
    EXPECT_FALSE(burst.Pending());

    std::vector<Bytes> lines;
    for (int i = 0; i < 600; ++i) {
        if (auto line = burst.Add(static_cast<std::uint8_t>(i)))
            lines.push_back(*line);
    }
    for (int i = 0; i < 5; ++i) {
        if (auto line = burst.Tick())
            lines.push_back(*line);
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].size(), 255u);
    EXPECT_EQ(lines[1].size(), 255u);
    EXPECT_EQ(lines[2].size(), 90u);
    EXPECT_EQ(lines[1][0], 255 & 0xFF);
    EXPECT_EQ(lines[2].back(), static_cast<std::uint8_t>(599));
}

TEST(DeviceTableTest, ListsBoardsAndDropsSilentOnes) {
    DeviceTable table(500);
    table.Connected(0, {192, 168, 1, 50});
    table.Connected(7, {10, 0, 0, 5});
    EXPECT_EQ(table.Entries(), (std::vector<std::string>{"192.168.1.50-0", "10.0.0.5-7"}));
    table.SetDeviceId(0, {'A', 'B', 'C', 'D', '1', '2', '3', '4'});
    table.SetDeviceId(7, {'X', 'Y', 0, 'Z'});
    EXPECT_EQ(table.Entries(), (std::vector<std::string>{"192.168.1.50-0:ABCD1234", "10.0.0.5-7:      XY"}));

    for (int s = 0; s < 60; ++s)
        EXPECT_TRUE(table.Tick().empty());
    table.Heard(0);  // a heartbeat every 60 s keeps a board
    for (int s = 60; s < 119; ++s)
        EXPECT_TRUE(table.Tick().empty());
    EXPECT_EQ(table.Tick(), std::vector<int>{7});
    EXPECT_EQ(table.Entries().size(), 1u);
    EXPECT_TRUE(table.Online(0));

    table.Lost(0);
    EXPECT_TRUE(table.Entries().empty());
    EXPECT_TRUE(table.Tick().empty()) << "a lost board does not time out again";
}

TEST(DeviceTableTest, ParsesNotificationFieldsAndEntries) {
    EXPECT_EQ(ParseAddressText(" 10.  0.  0.  5"), (std::array<int, 4>{10, 0, 0, 5}));
    EXPECT_EQ(ParseSlotText("  7"), 7);
    EXPECT_EQ(ParseSlotText("499"), 499);
    struct Case {
        const char* entry;
        int slot;
    } cases[] = {{"192.168.1.50-0", 0},
                 {"10.0.0.5-17:ABCD1234", 17},
                 {"no dash", -1},
                 {"1.2.3.4-", -1},
                 {"1.2.3.4-2147483647", 2147483647},
                 {"1.2.3.4-2147483648", -1},
                 {"1.2.3.4-99999999999:ABCD1234", -1},
                 {"1.2.3.4-00000000000000000000042", 42}};
    for (const auto& c : cases)
        EXPECT_EQ(SlotOfEntry(c.entry), c.slot) << c.entry;
}

// One clock through a sequence of moments, so a stamp that comes from the cached second of an
// earlier moment shows as a wrong text.
TEST(StampClockTest, StampsTheLocalTimeOfEveryMoment) {
    struct Moment {
        std::time_t seconds;
        long nanoseconds;
        const char* utc;
        const char* utcPlus8;
    };
    const Moment moments[] = {
        {1700000000, 5'000'000, "22:13:20.005", "06:13:20.005"},
        {1700000000, 999'999'999, "22:13:20.999", "06:13:20.999"},  // same second
        {1700000001, 0, "22:13:21.000", "06:13:21.000"},            // next second
        {1699999999, 120'000'000, "22:13:19.120", "06:13:19.120"},  // the clock was set back
        {1700006399, 999'000'000, "23:59:59.999", "07:59:59.999"},
        {1700006400, 1'000'000, "00:00:00.001", "08:00:00.001"},    // midnight
        {1700006400 + 86400 * 3, 42'000'000, "00:00:00.042", "08:00:00.042"},  // same time days later
    };
    const char* saved = std::getenv("TZ");
    const std::string savedTz = saved ? saved : "";
    for (const char* zone : {"UTC0", "CST-8"}) {
        setenv("TZ", zone, 1);
        tzset();
        StampClock clock;
        for (const Moment& m : moments) {
            const std::string expected = std::string(zone) == "UTC0" ? m.utc : m.utcPlus8;
            EXPECT_EQ(clock.Stamp(m.seconds, m.nanoseconds), expected) << zone << " " << m.seconds;
        }
    }
    if (saved)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
