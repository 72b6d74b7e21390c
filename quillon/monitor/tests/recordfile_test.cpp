#include "recordfile.h"

#include <gtest/gtest.h>

#include <vector>

using namespace monitor;

namespace {

std::u16string Blanks(std::size_t n) {
    return std::u16string(n, u' ');
}

std::vector<std::u16string> Lines(const std::u16string& text) {
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(u"\r\n", start)) != std::u16string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    lines.push_back(text.substr(start));
    return lines;
}

std::string Printable(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

std::u16string Letters(std::size_t n) {
    std::u16string text;
    for (std::size_t i = 0; i < n; ++i)
        text += static_cast<char16_t>(u'a' + i % 26);
    return text;
}

// The header lines every record file starts with.
std::vector<std::u16string> HeaderLines(std::size_t ascBlanks) {
    return {
        Blanks(22) + u"端口监视记录" + Blanks(25),
        u"C:端口已关闭" + Blanks(41),
        u"O:端口已开启" + Blanks(41),
        u"R:端口已收到数据" + Blanks(37),
        u"S:端口已发送数据" + Blanks(37),
        u"",
        u"CHR:当前数据为字符" + Blanks(44),
        u"ASC:当前数据为ASCII码" + Blanks(ascBlanks),
        u"",
        std::u16string(78, u'#'),
        u"",
        u"序号" + Blanks(8) + u"C/O/R/S" + Blanks(8) + u"数据长度" + Blanks(8) + u"数据 ",
        u"",
    };
}

}  // namespace

TEST(MonitorRecordFile, HeaderAndLegendWithThePagesAscPadding) {
    for (int blanks : {kPseudoMonitorAscBlanks, kSerialMonitorAscBlanks}) {
        std::vector<std::u16string> expected = HeaderLines(static_cast<std::size_t>(blanks));
        expected.push_back(u"");  // the text ends with the column heads' CR LF CR LF
        EXPECT_EQ(Lines(RecordFileText({}, blanks)), expected) << blanks;
    }
}

TEST(MonitorRecordFile, FoldsDataIntoLinesOfTwentyFourCharacters) {
    struct Case {
        std::size_t length;
        std::vector<std::size_t> lineLengths;  // characters of data per line
    } cases[] = {
        {60, {3, 23, 24, 10}},  // the case the layout is known by
        {3, {3, 0}},           {2, {2, 0}},          {26, {3, 23}}, {27, {3, 23, 1}},
        {50, {3, 23, 24}},     {51, {3, 23, 24, 1}}, {0, {0, 0}},
    };
    for (const auto& c : cases) {
        const std::u16string data = Letters(c.length);
        const std::vector<std::u16string> lines = Lines(FoldedDataText(data));
        ASSERT_EQ(lines.size(), c.lineLengths.size()) << c.length;
        std::u16string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::size_t indent = i == 0 ? 0 : i == 1 ? 46 : 45;
            EXPECT_EQ(lines[i].size(), indent + c.lineLengths[i]) << c.length << " line " << i;
            EXPECT_EQ(lines[i].substr(0, indent), Blanks(indent)) << c.length << " line " << i;
            joined += lines[i].substr(indent);
        }
        EXPECT_EQ(joined, data) << "no character lost or doubled, length " << c.length;
    }
}

TEST(MonitorRecordFile, NeverSplitsASurrogatePair) {
    const std::u16string face = u"\U0001F600";
    struct Case {
        std::u16string data;
        std::vector<std::u16string> folded;
    } cases[] = {
        // the pair is the 24th character: it opens the next line whole
        {u"CHR" + Letters(23) + face, {u"CHR", Blanks(46) + Letters(23), Blanks(45) + face}},
        // the pair is the 23rd character: it counts as one, the next letter starts a line
        {u"CHR" + Letters(22) + face + u"z", {u"CHR", Blanks(46) + Letters(22) + face, Blanks(45) + u"z"}},
        {u"A" + face + u"BC", {u"A" + face + u"B", Blanks(46) + u"C"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lines(FoldedDataText(c.data)), c.folded) << Printable(c.data);
}

TEST(MonitorRecordFile, OneBlockPerRowInListOrder) {
    const std::vector<MonitorRow> rows = {
        {u"0000", u"O", u" - ", u" - "},
        {u"0001", u"S", u"0003", u"ASC: 41 42 43 "},
        {u"0002", u"C", u" - ", u" - "},
    };
    const std::u16string separator = u"\r\n\r\n" + std::u16string(78, u'=') + u"\r\n\r\n";
    const std::u16string expected = RecordFileText({}, kPseudoMonitorAscBlanks) + separator + u"0000" + Blanks(11) +
                                    u"O" + Blanks(13) + u" - " + Blanks(10) + u" - \r\n" + Blanks(46) + separator +
                                    u"0001" + Blanks(11) + u"S" + Blanks(13) + u"0003" + Blanks(10) + u"ASC\r\n" +
                                    Blanks(46) + u": 41 42 43 " + separator + u"0002" + Blanks(11) + u"C" + Blanks(13) +
                                    u" - " + Blanks(10) + u" - \r\n" + Blanks(46);
    const std::vector<std::u16string> lines = Lines(RecordFileText(rows, kPseudoMonitorAscBlanks));
    const std::vector<std::u16string> expectedLines = Lines(expected);
    ASSERT_EQ(lines.size(), expectedLines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expectedLines[i]) << "line " << i << ": " << Printable(lines[i]);
}
