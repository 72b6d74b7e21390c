#include "fileconvert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

using namespace quillon;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Sequence(std::size_t n) {
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

std::string BinText(const Bytes& bytes) {
    return CArrayText("ucBinToTextBuf", bytes.data(), bytes.size());
}

}  // namespace

TEST(CArrayText, LinesOfSixteenWithOffsetComments) {
    const std::string head = "const unsigned char ucBinToTextBuf[]={\r\n\r\n";
    struct Case {
        Bytes bytes;
        std::string body;
    } cases[] = {
        {{}, ""},
        {{0x5A}, "0x5A\r\n"},
        {Sequence(17),
         "/*00000000H:*/0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0A,0x0B,0x0C,0x0D,0x0E,0x0F,\r\n"
         "0x10\r\n"},
        {Sequence(18),
         "/*00000000H:*/0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0A,0x0B,0x0C,0x0D,0x0E,0x0F,\r\n"
         "/*00000010H:*/0x10,0x11\r\n"},
        {Sequence(16),
         "/*00000000H:*/0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0A,0x0B,0x0C,0x0D,0x0E,0x0F\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BinText(c.bytes), head + c.body + "};\r\n") << c.bytes.size();
}

TEST(CArrayText, OffsetCommentCountsBytesAndReportsProgress) {
    ConvertProgress progress;
    const Bytes bytes(0x1000 * 16 + 1, 0xAB);
    const std::string text = CArrayText("ucHexToTextBuf", bytes.data(), bytes.size(), &progress);
    EXPECT_EQ(text.rfind("const unsigned char ucHexToTextBuf[]={\r\n\r\n", 0), 0u);
    EXPECT_NE(text.find("/*0000FFF0H:*/0xAB,"), std::string::npos);
    // The last byte opens a line of its own and stands alone, without comment.
    EXPECT_EQ(text.substr(text.size() - 13), ",\r\n0xAB\r\n};\r\n");
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(progress.done.load(), bytes.size());
    EXPECT_EQ(progress.total.load(), bytes.size());
}

TEST(CollectHexData, TakesTheDataRecordsInFileOrder) {
    const std::string records = ":020000040000FA\r\n:0400000001020304F2\r\n:00000001FF\r\n";
    const std::string dataFirst = ":0400000001020304F2\r\n:020000040001F9\r\n:0200000005069F\r\n:00000001FF\r\n";
    struct Case {
        const char* what;
        std::string text;
        HexType type;
        std::optional<Bytes> data;
    } cases[] = {
        {"type 1: an extended address record is not data", records, HexType::Type1, Bytes{0x01, 0x02, 0x03, 0x04}},
        {"type 2 skips the record opening the file", records, HexType::Type2, Bytes{0x01, 0x02, 0x03, 0x04}},
        {"after an empty line type 2 skips nothing", "\r\n" + records, HexType::Type2, Bytes{0x01, 0x02, 0x03, 0x04}},
        {"type 1 takes a data record opening the file", dataFirst, HexType::Type1,
         Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}},
        {"type 2 leaves it out", dataFirst, HexType::Type2, Bytes{0x05, 0x06}},
        {"segment, start and linear start records are not data",
         ":020000021000EC\n:0400000300001234B3\n:010000007788\n:04000005000000CD2A\n:00000001FF", HexType::Type1,
         Bytes{0x77}},
        {"lower-case digits", ":03000000abcdef00\n:00000001ff\n", HexType::Type1, Bytes{0xAB, 0xCD, 0xEF}},
        {"addresses are not followed", ":0100100011DE\n:01000000220D\n:00000001FF", HexType::Type1, Bytes{0x11, 0x22}},
        {"only the end record", ":00000001FF\r\n", HexType::Type1, Bytes{}},
        {"text around records is skipped", "x :0100000055AA junk\n:00000001FF", HexType::Type1, Bytes{0x55}},
        {"records after the end record are not read", ":0100000055AA\n:00000001FF\n:0100000066AA\n", HexType::Type1,
         Bytes{0x55}},
        {"no end record", ":0400000001020304F2\r\n", HexType::Type1, std::nullopt},
        {"empty text", "", HexType::Type1, std::nullopt},
        {"non-hex data", ":0400000001G20304F2\r\n:00000001FF\r\n", HexType::Type1, std::nullopt},
        {"non-hex count", ":Z400000001020304F2\r\n:00000001FF\r\n", HexType::Type1, std::nullopt},
        {"count runs past the records", ":1000000001020304F2\r\n:00000001FF\r\n", HexType::Type1, std::nullopt},
        {"cut record before the end", ":04000\r\n:00000001FF", HexType::Type1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CollectHexData(c.text, c.type), c.data) << c.what;
}

// A large file is written in pieces: every line across the piece boundaries keeps its offset and
// its sixteen values, and a refused piece stops the conversion.
TEST(CArrayText, PiecesJoinIntoWholeLines) {
    const std::size_t lines = 16384 * 2 + 3;
    Bytes bytes(lines * 16);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    std::string text;
    int pieces = 0;
    ASSERT_TRUE(WriteCArrayText("ucBinToTextBuf", bytes.data(), bytes.size(), [&](const char* piece, std::size_t size) {
        text.append(piece, size);
        ++pieces;
        return true;
    }));
    EXPECT_GE(pieces, 3);
    std::size_t pos = text.find("\r\n\r\n") + 4;
    char expected[32];
    for (std::size_t line = 0; line < lines; ++line) {
        const std::size_t end = text.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        const std::string row = text.substr(pos, end - pos);
        std::snprintf(expected, sizeof expected, "/*%08zXH:*/0x%02X,", line * 16, bytes[line * 16]);
        ASSERT_EQ(row.rfind(expected, 0), 0u) << line;
        ASSERT_EQ(row.size(), 14u + 16 * 5 - (line + 1 == lines ? 1 : 0)) << line;
        pos = end + 2;
    }
    EXPECT_EQ(text.substr(pos), "};\r\n");

    int offered = 0;
    EXPECT_FALSE(WriteCArrayText("x", bytes.data(), bytes.size(), [&](const char*, std::size_t) { return ++offered < 2; }));
    EXPECT_EQ(offered, 2);
}
