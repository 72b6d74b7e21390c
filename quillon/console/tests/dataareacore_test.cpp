/*
 * Checks the part of a receive area that needs no widgets: DataAreaCore, its line counter and the
 * reading of hexadecimal text. Each chunk goes in with its time as a plain argument, and the
 * ChunkText that comes back holds the text to show, the raw bytes for the monitor and whether the
 * area is to be emptied first. Held bytes, the frame-break reference, the line count and the byte
 * counters carry over from chunk to chunk, so the order of calls on one object matters and each
 * case starts with a new one. Text stays in code-page bytes throughout.
 */
#include "dataareacore.h"
#include "dataareahex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillon;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The defaults are for tests where neither time nor sender matters.
ChunkText Feed(DataAreaCore& area, const Bytes& bytes, long long nowMs = 0, std::string_view tag = {}) {
    return area.Receive(bytes.data(), bytes.size(), nowMs, tag);
}

std::string AsString(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// In hexadecimal display each byte becomes two upper-case digits and a space, and a line feed is
// no exception. In text display each LF gets a CR in front, whatever byte precedes it.
TEST(DataAreaChunkText, ShowsHexOrTextWithCrLf) {
    struct Case {
        bool hex;
        Bytes bytes;
        std::string body;
    } cases[] = {
        {true, {0x41, 0x0A}, "41 0A "},
        {true, {0x00, 0xFF, 0x7f}, "00 FF 7F "},
        {false, {'A', 'B', '\n'}, "AB\r\n"},
        {false, {'A', '\r', '\n', 'B'}, "A\r\r\nB"},  // a CR LF already there gets another CR
        {false, {'\n', '\n'}, "\r\n\r\n"},
        {false, {0xD6, 0xD0, 0xCE, 0xC4}, "\xD6\xD0\xCE\xC4"},  // code-page bytes, decoded by the window
    };
    for (const auto& c : cases) {
        DataAreaCore area(AreaValues(AreaKind::Tcp));
        area.SetHexDisplay(c.hex);
        const ChunkText chunk = Feed(area, c.bytes);
        EXPECT_TRUE(chunk.shown);
        EXPECT_EQ(chunk.Text(), c.body) << c.body;
        EXPECT_EQ(chunk.bodyIsText, !c.hex);
        EXPECT_EQ(chunk.bytes, AsString(c.bytes)) << "the monitor copy is the raw chunk";
    }
}

// The chunk has no line feed of its own; the CR LF comes with the tag, so each sender's chunk ends
// its line.
TEST(DataAreaChunkText, SourceTagLeadsAndEndsTheLine) {
    DataAreaCore area(AreaValues(AreaKind::Server));
    const ChunkText chunk = Feed(area, {'h', 'i'}, 0, SourceTag("127.0.0.1", 5000));
    EXPECT_EQ(chunk.Text(), "[127.0.0.1:5000]hi\r\n");
}

// Chunks one after another on one area: what each shows, what the monitor gets, what stays held.
TEST(DataAreaHoldBack, KeepsTheCutCharacterForTheNextChunk) {
    // The monitor column differs from the body where a line feed was widened to CR LF. The held
    // column is read after the step, so it shows what waits for the next chunk.
    struct Step {
        Bytes chunk;
        std::string body;
        std::string monitor;
        std::string held;
    };
    struct Case {
        const char* name;
        HoldBack holdBack;
        std::vector<Step> steps;
    } cases[] = {
        {"GBK character over two chunks",
         HoldBack::DoubleByte,
         {{{'A', 0xD6}, "A", "A", "\xD6"}, {{0xD0, 'B'}, "\xD6\xD0\x42", "\xD6\xD0\x42", ""}}},
        {"chunk that is only the first byte",
         HoldBack::DoubleByte,
         {{{0xD6}, "", "", "\xD6"}, {{0xD0}, "\xD6\xD0", "\xD6\xD0", ""}}},
        {"whole characters are not held",
         HoldBack::DoubleByte,
         {{{0xD6, 0xD0, 0xCE, 0xC4}, "\xD6\xD0\xCE\xC4", "\xD6\xD0\xCE\xC4", ""}}},
        {"odd count ending in ASCII is shown", HoldBack::DoubleByte, {{{0xD6, 'A'}, "\xD6\x41", "\xD6\x41", ""}}},
        {"line feed after a held byte",
         HoldBack::DoubleByte,
         {{{0xD6}, "", "", "\xD6"}, {{0xD0, '\n'}, "\xD6\xD0\r\n", "\xD6\xD0\n", ""}}},
        {"other areas decode each chunk alone",
         HoldBack::None,
         {{{'A', 0xD6}, "A\xD6", "A\xD6", ""}, {{0xD0}, "\xD0", "\xD0", ""}}},
        {"UTF-8 character over three chunks",
         HoldBack::Utf8,
         {{{'x', 0xE4}, "x", "x", "\xE4"},
          {{0xB8}, "", "", "\xE4\xB8"},
          {{0xAD, 'y'}, "\xE4\xB8\xADy", "\xE4\xB8\xADy", ""}}},
        {"complete UTF-8 is not held", HoldBack::Utf8, {{{0xE4, 0xB8, 0xAD}, "\xE4\xB8\xAD", "\xE4\xB8\xAD", ""}}},
    };
    for (const auto& c : cases) {
        DataAreaCore area(AreaValues(AreaKind::Serial));
        // The rule is set explicitly, so one kind of area can serve all cases. A high last byte
        // alone is no reason to hold it: in D6 D0 CE C4 the C4 completes a pair.
        area.SetHoldBack(c.holdBack);
        for (const auto& step : c.steps) {
            const ChunkText chunk = Feed(area, step.chunk);
            EXPECT_EQ(chunk.body, step.body) << c.name;
            EXPECT_EQ(chunk.bytes, step.monitor) << c.name;
            EXPECT_EQ(area.HeldBytes(), step.held) << c.name;
        }
    }
}

// A chunk dropped during a pause neither joins the held byte nor removes it. Hexadecimal display
// has no characters to complete, so the next chunk brings the held byte out in front, as "D6 41 ".
TEST(DataAreaHoldBack, HeldByteSurvivesPauseAndIsShownByHexDisplay) {
    DataAreaCore area(AreaValues(AreaKind::Serial));
    area.SetHoldBack(HoldBack::DoubleByte);
    Feed(area, {0xD6});
    area.SetPaused(true);
    EXPECT_FALSE(Feed(area, {0xD0}).shown);
    EXPECT_EQ(area.HeldBytes(), "\xD6");
    area.SetPaused(false);
    area.SetHexDisplay(true);
    const ChunkText chunk = Feed(area, {0x41});
    EXPECT_EQ(chunk.body, "D6 41 ");
    EXPECT_EQ(chunk.bytes, "\xD6\x41");
    EXPECT_EQ(area.HeldBytes(), "");
}

// Chunks at the given times: which of them are followed by a frame line break.
TEST(DataAreaFrameBreak, BreaksAtMostOncePerInterval) {
    // The first chunk sets the reference, and a chunk at least one interval later gets a break and
    // becomes the new reference. With 100 and the times 500, 550, 640, 660, 800, the break at 640
    // is 140 after 500, 660 is only 20 after that, and 800 is 160 after it. A distance equal to
    // the interval is enough.
    struct Case {
        const char* name;
        int interval;
        std::vector<long long> times;
        std::string breaks;  // one letter per chunk: 'B' followed by "\r\n", '.' not
    } cases[] = {
        {"chunks every 10 ms, interval 40",
         40,
         {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120},
         "....B...B...B"},
        {"frames once a second", 40, {0, 1000, 2000, 3000}, ".BBB"},
        {"uneven gaps", 100, {500, 550, 640, 660, 800}, "..B.B"},
        {"reference starts at the first chunk, not at zero", 40, {5000, 5030, 5040}, "..B"},
    };
    for (const auto& c : cases) {
        DataAreaCore area(AreaValues(AreaKind::Serial));
        area.SetFrameBreak(true, c.interval);
        std::string breaks;
        for (long long t : c.times) {
            const ChunkText chunk = Feed(area, {'x'}, t);
            // Anything other than a line break or nothing becomes '?', which matches no expected
            // string.
            breaks += chunk.suffix == "\r\n" ? 'B' : chunk.suffix.empty() ? '.' : '?';
        }
        EXPECT_EQ(breaks, c.breaks) << c.name;
    }
}

// The chunk at 1000 counts as the reference although the switch was off. Were it the one at 1030,
// the chunk at 1040 would be only 10 later and get no break.
TEST(DataAreaFrameBreak, FirstChunkSetsTheReferenceEvenWhileTheSwitchIsOff) {
    DataAreaCore area(AreaValues(AreaKind::Udp));
    EXPECT_EQ(Feed(area, {'a'}, 1000).suffix, "");
    area.SetFrameBreak(true, 40);
    EXPECT_EQ(Feed(area, {'b'}, 1030).suffix, "");
    EXPECT_EQ(Feed(area, {'c'}, 1040).suffix, "\r\n");

    DataAreaCore paused(AreaValues(AreaKind::Udp));
    paused.SetFrameBreak(true, 40);
    paused.SetPaused(true);
    Feed(paused, {'a'}, 0);
    paused.SetPaused(false);
    // 100 is more than 40 after the dropped chunk at 0, so a break here would mean that the drop
    // had set the reference. Instead this chunk sets it, and 140 is exactly one interval later.
    EXPECT_EQ(Feed(paused, {'b'}, 100).suffix, "") << "a dropped chunk does not set the reference";
    EXPECT_EQ(Feed(paused, {'c'}, 140).suffix, "\r\n");
}

// The second chunk comes 50 after the first with an interval of 40, so both line breaks apply and
// leave an empty line.
TEST(DataAreaFrameBreak, ServerTagLineBreakComesBeforeTheFrameBreak) {
    DataAreaCore area(AreaValues(AreaKind::Server));
    area.SetFrameBreak(true, 40);
    Feed(area, {'a'}, 0, "[1.2.3.4:5]");
    EXPECT_EQ(Feed(area, {'b'}, 50, "[1.2.3.4:5]").Text(), "[1.2.3.4:5]b\r\n\r\n");
}

// Each line feed opens a further line, so 200 chunks leave 201 lines. The count is tested before
// the new chunk is added, and after emptying only that chunk counts. With 201 chunks the last of
// them caused the emptying and left two lines, and 'n' goes on the second.
TEST(DataAreaLineCap, EmptiesTheAreaOnlyWhenItHoldsMoreThan200Lines) {
    struct Case {
        int lineFeeds;  // chunks of one line each before the next chunk
        bool cleared;
        long long linesAfter;
    } cases[] = {{0, false, 1}, {199, false, 200}, {200, true, 1}, {201, false, 2}};  // 201: emptied one chunk earlier
    for (const auto& c : cases) {
        DataAreaCore area(AreaValues(AreaKind::Serial));
        for (int i = 0; i < c.lineFeeds; ++i)
            Feed(area, {'l', '\n'});
        const ChunkText next = Feed(area, {'n'});
        EXPECT_EQ(next.clearFirst, c.cleared) << c.lineFeeds;
        EXPECT_EQ(area.Lines().Count(), c.linesAfter) << c.lineFeeds;
    }

    DataAreaCore hex(AreaValues(AreaKind::Tcp));
    hex.SetHexDisplay(true);
    hex.Lines().SetWrapColumns(30);  // ten bytes of hexadecimal text a line
    const Bytes tenBytes(10, 0x55);
    for (int i = 0; i < 200; ++i)
        EXPECT_FALSE(Feed(hex, tenBytes).clearFirst) << "hexadecimal text without line breaks wraps: " << i;
    Feed(hex, {0x55});
    EXPECT_TRUE(Feed(hex, tenBytes).clearFirst);
}

// Zero columns means no wrapping. A line that exactly fills the width stays one line: with 10
// columns, 10 characters make 1 line and 11 make 2. Columns are counted in bytes of the code page,
// so six double-width characters take 12. The 25 characters make 3 lines, and "y" after the break
// makes 4.
TEST(DataAreaLineCap, CountsWrappedLines) {
    struct Case {
        int columns;
        std::vector<std::string> appends;
        long long lines;
    } cases[] = {
        {0, {""}, 1},
        {0, {"abc\r\n", "def\r\n"}, 3},
        {0, {std::string(500, 'x')}, 1},
        {10, {std::string(10, 'x')}, 1},
        {10, {std::string(11, 'x')}, 2},
        {10, {std::string(5, 'x'), std::string(6, 'x')}, 2},  // one line written by two appends
        {10, {std::string(25, 'x') + "\r\n" + "y"}, 4},
        {10, {"\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4"}, 2},  // six double-width characters
    };
    for (const auto& c : cases) {
        DataAreaLines lines;
        lines.SetWrapColumns(c.columns);
        for (const auto& text : c.appends)
            lines.Append(text);
        EXPECT_EQ(lines.Count(), c.lines) << c.columns << ' ' << c.appends.front();
    }

    DataAreaLines lines;
    lines.Append(std::string(45, 'x') + "\r\n" + std::string(5, 'x'));
    EXPECT_EQ(lines.Count(), 2);
    // At 20 columns the 45 characters need 3 lines and the 5 after the break 1. The new width has
    // to apply to text that was appended before it was set.
    lines.SetWrapColumns(20);
    EXPECT_EQ(lines.Count(), 4) << "a narrower area counts its text again";
}

// The first ten ticks bring 10 * 100 bytes, and the speed becomes 1000 at the tenth. The next ten
// bring 10 * 7, so it changes to 70 at the twentieth. The last five ticks don't complete a second
// and only add to the total.
TEST(DataAreaStatusLine, SpeedChangesOncePerSecondFromTheBytesOfThatSecond) {
    DataAreaCore area(AreaValues(AreaKind::Serial));
    std::vector<long long> speeds;
    for (int tick = 1; tick <= 25; ++tick) {
        // The chunk comes before the tick, so the bytes of the tenth tick still belong to the
        // second it closes.
        Feed(area, Bytes(tick <= 10 ? 100 : 7, 'x'));
        area.UpdateStatusLine();
        speeds.push_back(area.Speed());
    }
    const std::vector<long long> expected = {0,    0,    0,    0,    0,    0,    0,  0,  0,  1000, 1000, 1000, 1000,
                                             1000, 1000, 1000, 1000, 1000, 1000, 70, 70, 70, 70,   70,   70};
    EXPECT_EQ(speeds, expected);
    EXPECT_EQ(area.Total(), 10 * 100 + 15 * 7);
}

// One tick is not yet a second, so the speed is 0 in all texts. The Serial text has a comma
// between speed and receive state and the others have none, so every kind is compared in full.
TEST(DataAreaStatusLine, TextShowsCountsAndSwitches) {
    struct Case {
        AreaKind kind;
        bool paused;
        bool output;
        std::string text;
    } cases[] = {
        {AreaKind::Serial, false, false, "接收区：已接收12字节，速度0字节/秒，接收状态[允许]，输出文本状态[已停止]"},
        {AreaKind::Tcp, true, false, "TCP：已接收12字节，速度0字节/秒接收状态[暂停]，输出文本状态[已停止]"},
        {AreaKind::Udp, false, true, "UDP：已接收12字节，速度0字节/秒接收状态[允许]，输出文本状态[输出中]"},
        {AreaKind::Server, true, true, "接收区：已接收12字节，速度0字节/秒接收状态[暂停]，输出文本状态[输出中]"},
        {AreaKind::UsbEndpoint1, false, false, "EP1：已接收12字节，速度0字节/秒接收状态[允许]，输出文本状态[已停止]"},
        {AreaKind::UsbEndpoint2, false, false, "EP2：已接收12字节，速度0字节/秒接收状态[允许]，输出文本状态[已停止]"},
    };
    for (const auto& c : cases) {
        DataAreaCore area(AreaValues(c.kind));
        Feed(area, Bytes(12, 'x'));
        area.SetPaused(c.paused);
        area.SetOutputOn(c.output);
        EXPECT_EQ(area.UpdateStatusLine(), c.text);
    }
}

// The caller still gets a ChunkText for a dropped chunk, but with shown false and both texts
// empty. The speed of 5 comes from the chunk before the pause.
TEST(DataAreaStatusLine, PauseDropsChunksWithoutCountingThem) {
    DataAreaCore area(AreaValues(AreaKind::Serial));
    Feed(area, Bytes(5, 'x'));
    area.SetPaused(true);
    const ChunkText dropped = Feed(area, Bytes(50, 'x'));
    EXPECT_FALSE(dropped.shown);
    EXPECT_EQ(dropped.Text(), "");
    EXPECT_EQ(dropped.bytes, "");
    for (int i = 0; i < 10; ++i)
        area.UpdateStatusLine();
    EXPECT_EQ(area.Total(), 5);
    EXPECT_EQ(area.Speed(), 5);
}

// ResetTotal leaves the running second alone: its 30 bytes become the speed when five more ticks
// complete the ten. ResetSpeed does the opposite, clearing the speed and the running second but
// not the total of 8.
TEST(DataAreaStatusLine, ResetsKeepWhatTheyShould) {
    DataAreaCore area(AreaValues(AreaKind::Tcp));
    Feed(area, Bytes(30, 'x'));
    for (int i = 0; i < 5; ++i)
        area.UpdateStatusLine();
    area.ResetTotal();
    EXPECT_EQ(area.Total(), 0);
    EXPECT_EQ(area.BytesThisSecond(), 30) << "the counter reset leaves the running second";
    for (int i = 0; i < 5; ++i)
        area.UpdateStatusLine();
    EXPECT_EQ(area.Speed(), 30);

    Feed(area, Bytes(8, 'x'));
    for (int i = 0; i < 4; ++i)
        area.UpdateStatusLine();
    area.ResetSpeed();  // the transport was closed and opened again
    EXPECT_EQ(area.Speed(), 0);
    EXPECT_EQ(area.BytesThisSecond(), 0);
    EXPECT_EQ(area.Total(), 8);
    Feed(area, Bytes(3, 'x'));
    // Four ticks had passed before the reset. If they still counted, the speed would appear at the
    // sixth tick here, so nine ticks at 0 show that the tick count was cleared too.
    for (int i = 0; i < 9; ++i)
        area.UpdateStatusLine();
    EXPECT_EQ(area.Speed(), 0) << "a full second of ticks after the reset first";
    area.UpdateStatusLine();
    EXPECT_EQ(area.Speed(), 3);
}

// Spaces are skipped before a pair but not inside it, so "1 2" gives nothing. A CR or LF is not
// skipped and ends the reading, as does a digit without a partner; the bytes read up to there are
// kept.
TEST(DataAreaHexTextToBytes, ReadsPairsUntilTheFirstBadOne) {
    struct Case {
        std::string text;
        Bytes bytes;
    } cases[] = {
        {"1234", {0x12, 0x34}},
        {"12 34", {0x12, 0x34}},
        {"1 2", {}},
        {"123", {0x12}},
        {"12\r\n34", {0x12}},
        {"0x12", {}},
        {"   ab  CD eF", {0xAB, 0xCD, 0xEF}},
        {"12 3", {0x12}},
        {"12 G4 56", {0x12}},
        {"", {}},
        {"    ", {}},
        {"12\xD6\xD0\x33\x34", {0x12}},  // a non-ASCII character stops reading
        {"1\xD6", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexTextToBytes(c.text), c.bytes) << '"' << c.text << '"';
    // The limit stops the reading after two bytes, though more valid pairs follow.
    EXPECT_EQ(HexTextToBytes("11 22 33 44", 2), (Bytes{0x11, 0x22}));
}
