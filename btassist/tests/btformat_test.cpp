/*
 * Checks the helpers behind the windows without any window or bus: text formatting and GUID
 * parsing, the search time, the filter of the selection window, and the store of automatic
 * replies. Each test stands alone and builds its own values.
 */
#include "btformat.h"

#include <gtest/gtest.h>

#include "authenticationitems.h"
#include "searchoptions.h"

using namespace btassist;

TEST(BtFormat, YesNoCellsAndUtcTimes) {
    EXPECT_STREQ(YesNo(true), "√");
    EXPECT_STREQ(YesNo(false), "×");
    // 2024-02-29 23:05:09 UTC, whatever the machine's time zone.
    EXPECT_EQ(FormatUtcTime(std::time_t{1709247909}), "2024.02.29 23:05:09");
    // Zero is a real time and gets a date; only an absent time gives empty text.
    EXPECT_EQ(FormatUtcTime(std::time_t{0}), "1970.01.01 00:00:00");
    EXPECT_EQ(FormatUtcTime(std::nullopt), "");
}

TEST(BtFormat, ServicesAreACountLineAndOneLinePerIdentifier) {
    EXPECT_EQ(FormatServices({}), "GUID 服务个数：0");
    const auto serial = ParseGuid("00001101-0000-1000-8000-00805F9B34FB");
    ASSERT_TRUE(serial.has_value());
    // The first group becomes one number, 0x1101, the next two 0 and 0x1000, and the last two
    // groups together fill the eight bytes. Upper-case digits are accepted here, while the
    // formatted text below is lower case.
    EXPECT_EQ(*serial, (Guid{0x1101, 0, 0x1000, {0x80, 0, 0, 0x80, 0x5f, 0x9b, 0x34, 0xfb}}));
    const auto own = ParseGuid("8ce255c0-200a-11e0-ac64-0800200c9a66");
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->data1, 0x8ce255c0u);
    EXPECT_EQ(own->data4[7], 0x66);
    EXPECT_EQ(FormatServices({*serial, *own}),
              "GUID 服务个数：2\r\n00001101-0000-1000-8000-00805f9b34fb\r\n8ce255c0-200a-11e0-ac64-0800200c9a66");
    // In turn: empty, a short form, one digit too few, an underscore where a dash belongs, and a
    // letter that is no hex digit.
    for (const char* bad : {"", "1101", "00001101-0000-1000-8000-00805f9b34f", "00001101-0000-1000-8000_00805f9b34fb",
                            "0000110x-0000-1000-8000-00805f9b34fb"})
        EXPECT_FALSE(ParseGuid(bad).has_value()) << bad;
}

TEST(SearchOptions, InquiryTimeIsTheMultiplierIn128msUnits) {
    // One step is 1280 ms, so 30 steps give 30 * 1280 = 38400.
    EXPECT_EQ(InquiryMilliseconds(30), 38400);
    EXPECT_EQ(InquiryMilliseconds(1), 1280);
    EXPECT_EQ(InquiryMilliseconds(45), 57600);
}

TEST(SearchOptions, TheSelectionOffersADeviceWhenAnyTickedShowFlagMatchesIt) {
    const DeviceStanding unknown{};
    // A paired device counts as remembered too, so either flag admits it.
    const DeviceStanding paired{.paired = true, .remembered = true};
    const DeviceStanding trustedOnly{.remembered = true};
    auto show = [](bool authenticated, bool remembered, bool unknownFlag) {
        SearchOptions o;
        o.fShowAuthenticated = authenticated;
        o.fShowRemembered = remembered;
        o.fShowUnknown = unknownFlag;
        return o;
    };
    struct Case {
        SearchOptions options;
        bool unknown, paired, trustedOnly;
    };
    // With only the remembered flag set, the paired and the trusted device pass and the unknown
    // one does not; with no flag set nothing passes.
    const Case cases[] = {
        {show(true, true, true), true, true, true},     {show(true, false, false), false, true, false},
        {show(false, true, false), false, true, true},  {show(false, false, true), true, false, false},
        {show(false, false, false), false, false, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ShownForSelection(unknown, cases[i].options), cases[i].unknown) << i;
        EXPECT_EQ(ShownForSelection(paired, cases[i].options), cases[i].paired) << i;
        EXPECT_EQ(ShownForSelection(trustedOnly, cases[i].options), cases[i].trustedOnly) << i;
    }
}

TEST(AuthenticationItems, RegisteringTheSameDeviceTwiceKeepsOneItemWithTheNewerPin) {
    AuthenticationItems items;
    EXPECT_FALSE(items.Replace({"hci0", "AA:BB:CC:DD:EE:01", "1234", "lock - aa:bb:cc:dd:ee:01"}).has_value());
    EXPECT_FALSE(items.Replace({"hci0", "AA:BB:CC:DD:EE:02", "0000", "pad - aa:bb:cc:dd:ee:02"}).has_value());
    // The address alone is the key: the radio changes from hci0 to hci1, yet the first item is
    // replaced instead of a third being added.
    const auto old = items.Replace({"hci1", "AA:BB:CC:DD:EE:01", "9876", "lock - aa:bb:cc:dd:ee:01"});
    ASSERT_TRUE(old.has_value()) << "the older registration comes back to be unregistered";
    EXPECT_EQ(old->pin, "1234");
    ASSERT_EQ(items.Items().size(), 2u);
    const AuthenticationItem* lock = items.ForDevice("AA:BB:CC:DD:EE:01");
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->pin, "9876");
    EXPECT_EQ(lock->radio, "hci1");
    EXPECT_EQ(items.ForDevice("AA:BB:CC:DD:EE:03"), nullptr);
    // TakeAll hands the items over and leaves the store empty.
    EXPECT_EQ(items.TakeAll().size(), 2u);
    EXPECT_TRUE(items.Items().empty());
}
