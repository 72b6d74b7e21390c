/*
 * Checks how value names are built from a page and a row, how decimal text becomes a 32-bit
 * number, and how raw field bytes become UTF-16 text.
 */
#include "settingsschema.h"

#include <gtest/gtest.h>

using namespace quillon;

TEST(SettingsSchema, NamesTheSendValuesOfEveryPage) {
    const struct {
        SendPage page;
        const char* send;
        const char* firstRow;
        const char* lastRow;
    } cases[] = {
        {SendPage::Com, "COMSend", "COMMoreSend0", "COMMoreSend7"},
        {SendPage::Usb, "USBSend", "USBMoreSend0", "USBMoreSend7"},
        {SendPage::Net, "NETSend", "NETMoreSend0", "NETMoreSend7"},
        {SendPage::Server, "SERVERSend", "SERVERMoreSend0", "SERVERMoreSend7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SendTextName(c.page), c.send);
        EXPECT_EQ(MoreSendName(c.page, 0), c.firstRow);
        EXPECT_EQ(MoreSendName(c.page, kMoreSendRows - 1), c.lastRow);
    }
}

// Leading blanks are skipped and reading stops at the first character that is no digit, so "115200
// bps" gives 115200 and "abc" gives 0. Results are clamped to the signed 32-bit range and then
// kept unsigned: -1 becomes 0xFFFFFFFF, and -99999999999 stops at -2147483648, which is
// 0x80000000.
TEST(SettingsSchema, ReadsAPagesDecimalTextAsTheStoredNumber) {
    const struct {
        const char16_t* text;
        std::uint32_t expected;
    } cases[] = {
        {u"9600", 9600},
        {u"  8", 8},
        {u"115200 bps", 115200},
        {u"", 0},
        {u"abc", 0},
        {u"+80", 80},
        {u"-1", 0xFFFFFFFFu},
        {u"99999999999", 2147483647u},
        {u"-99999999999", 0x80000000u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberOfDecimalText(c.text), c.expected) << std::u16string(c.text).size();
}

// Units are stored low byte first, so the bytes 0x2D, 0x4E make U+4E2D.
TEST(SettingsSchema, ReadsAUtf16FieldUpToItsTerminator) {
    const struct {
        std::vector<std::uint8_t> field;
        std::u16string expected;
    } cases[] = {
        {{'A', 0, 'B', 0, 0, 0, 'C', 0}, u"AB"},
        {{'A', 0, 0x2D, 0x4E}, u"A\u4E2D"},  // no terminator: the whole field
        {{'A', 0, 'B'}, u"A"},               // an odd last byte is no unit
        {{}, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextOfUtf16Field(c.field), c.expected);
}
