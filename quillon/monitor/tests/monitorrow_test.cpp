#include "monitorrow.h"

#include <gtest/gtest.h>

#include <vector>

using namespace monitor;

namespace {
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}
}  // namespace

TEST(MonitorRowText, NumbersAndCountsHaveFourDigitsAtLeast) {
    const std::pair<std::size_t, std::u16string> cases[] = {{0, u"0000"},    {7, u"0007"},      {123, u"0123"},
                                                            {9999, u"9999"}, {10000, u"10000"}, {123456, u"123456"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(FourDigits(value), text) << value;
}

TEST(MonitorRowText, StateRowsShowADashInBothDataColumns) {
    EXPECT_EQ(StateRow(0, true), (MonitorRow{u"0000", u"O", u" - ", u" - "}));
    EXPECT_EQ(StateRow(12, false), (MonitorRow{u"0012", u"C", u" - ", u" - "}));
}

TEST(MonitorRowText, HexDataIsLowerCaseWithABlankAfterEveryByte) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::u16string text;
    } cases[] = {
        {{0x41, 0x42, 0x43}, u"ASC: 41 42 43 "},
        {{0x0A, 0xFF, 0x00}, u"ASC: 0a ff 00 "},
        {{0x00}, u"ASC: 00 "},
        {{0xAB, 0xCD, 0xEF, 0x10}, u"ASC: ab cd ef 10 "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexDataText(c.bytes.data(), c.bytes.size()), c.text) << Utf8(c.text);
}

TEST(MonitorRowText, DataRowsCarryTypeCountAndText) {
    const std::uint8_t bytes[] = {0x41, 0x42, 0x43};
    EXPECT_EQ(DataRow(0, kSentType, 3, HexDataText(bytes, 3)), (MonitorRow{u"0000", u"S", u"0003", u"ASC: 41 42 43 "}));
    EXPECT_EQ(DataRow(41, kReceivedType, 2, CharDataText(u"中文")), (MonitorRow{u"0041", u"R", u"0002", u"CHR: 中文"}));
    EXPECT_EQ(CharDataText(u""), u"CHR: ");
}

TEST(MonitorRowText, BackgroundFollowsTheTypeText) {
    const std::pair<std::u16string, Rgb> cases[] = {
        {u"R", {246, 231, 176}}, {u"S", {211, 229, 250}}, {u"C", {255, 150, 150}}, {u"O", {178, 211, 23}},
        {u"X", {178, 211, 23}},  {u"", {178, 211, 23}},   {u"RS", {178, 211, 23}},  // only the exact text counts
    };
    for (const auto& [type, colour] : cases)
        EXPECT_EQ(RowBackground(type), colour) << Utf8(type);
}
