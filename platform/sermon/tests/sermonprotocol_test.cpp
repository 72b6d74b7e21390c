#include "sermonprotocol.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

std::vector<std::uint8_t> Utf16z(const std::u16string& text) {
    std::vector<std::uint8_t> out;
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

}  // namespace

TEST(SermonProtocol, PortNameTravelsWithObjectPrefixAndTerminator) {
    const auto bytes = EncodeSermonPortName("ttyUSB0");
    EXPECT_EQ(bytes, Utf16z(u"\\??\\ttyUSB0"));
    EXPECT_EQ(bytes.size(), (4 + 7) * 2 + 2u);
    EXPECT_EQ(DecodeSermonPortName(bytes), std::optional<std::string>("ttyUSB0"));
}

TEST(SermonProtocol, MalformedPortNamesAreRejected) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> input;
    };
    auto noTerminator = Utf16z(u"\\??\\ttyS1");
    noTerminator.resize(noTerminator.size() - 2);
    auto odd = Utf16z(u"\\??\\ttyS1");
    odd.push_back(0);
    const Case cases[] = {
        {"no prefix", Utf16z(u"ttyS1")},
        {"prefix only", Utf16z(u"\\??\\")},
        {"no terminator", noTerminator},
        {"odd size", odd},
        {"zero inside", Utf16z(std::u16string(u"\\??\\tty") + char16_t(0) + u"S1")},
        {"blank inside", Utf16z(u"\\??\\tty S1")},
        {"non-ASCII", Utf16z(u"\\??\\tty\u4E32")},
        {"control character", Utf16z(u"\\??\\tty\nS1")},
        {"empty", {}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(DecodeSermonPortName(c.input)) << c.what;
}

TEST(SermonProtocol, RecordKeepsTheFixedOffsets) {
    SermonRecord record;
    record.type = kSermonSent;
    record.data = {0x41, 0x42, 0x43};
    record.sequence = 7;
    record.timeNs = 0x0102030405060708ull;
    record.context = 0xAABBCCDD;
    const auto bytes = BuildSermonRecord(record);
    ASSERT_EQ(bytes.size(), 27u);
    EXPECT_EQ(ReadLe32(&bytes[16]), 3u);
    EXPECT_EQ(bytes[20], kSermonSent);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 24, bytes.end()), record.data);

    SermonRecord back;
    ASSERT_TRUE(ParseSermonRecord(bytes, back));
    EXPECT_EQ(back.type, record.type);
    EXPECT_EQ(back.data, record.data);
    EXPECT_EQ(back.sequence, record.sequence);
    EXPECT_EQ(back.timeNs, record.timeNs);
    EXPECT_EQ(back.context, record.context);
}

TEST(SermonProtocol, RecordDataIsCutToTheLargestRecord) {
    SermonRecord record;
    record.type = kSermonReceived;
    record.data.assign(5000, 0x55);
    const auto bytes = BuildSermonRecord(record);
    EXPECT_EQ(bytes.size(), kSermonMaxRecord);
    EXPECT_EQ(ReadLe32(&bytes[16]), kSermonMaxRecordData);
}

TEST(SermonProtocol, RecordShorterThanItsLengthIsRefused) {
    SermonRecord record;
    record.data = {1, 2, 3, 4};
    auto bytes = BuildSermonRecord(record);
    SermonRecord back;
    bytes.pop_back();
    EXPECT_FALSE(ParseSermonRecord(bytes, back));
    bytes.resize(kSermonRecordHeader - 1);
    EXPECT_FALSE(ParseSermonRecord(bytes, back));
    // A length near 2^32 must not wrap the bounds check.
    bytes = BuildSermonRecord(record);
    bytes[16] = bytes[17] = bytes[18] = bytes[19] = 0xFF;
    EXPECT_FALSE(ParseSermonRecord(bytes, back));
}

TEST(SermonProtocol, MessagesSplitAtEveryByteAreIncompleteUntilWhole) {
    SermonRequest request{kSermonWaitRecord, {1, 0, 0, 0, 0xE8, 0x03, 0, 0}};
    const auto bytes = EncodeSermonRequest(request);
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        SermonRequest parsed;
        std::size_t consumed = 0;
        EXPECT_EQ(ParseSermonRequest(std::span(bytes.data(), n), parsed, consumed), SermonParse::Incomplete) << n;
    }
    auto twice = bytes;
    twice.insert(twice.end(), bytes.begin(), bytes.end());
    SermonRequest parsed;
    std::size_t consumed = 0;
    ASSERT_EQ(ParseSermonRequest(twice, parsed, consumed), SermonParse::Complete);
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(parsed.code, request.code);
    EXPECT_EQ(parsed.input, request.input);

    SermonAnswer answer{kSermonReadRecord, SermonStatus::TooSmall, {9, 8}};
    const auto answerBytes = EncodeSermonAnswer(answer);
    SermonAnswer parsedAnswer;
    ASSERT_EQ(ParseSermonAnswer(answerBytes, parsedAnswer, consumed), SermonParse::Complete);
    EXPECT_EQ(parsedAnswer.status, SermonStatus::TooSmall);
    EXPECT_EQ(parsedAnswer.output, answer.output);
}

TEST(SermonProtocol, OversizedMessageIsBad) {
    std::vector<std::uint8_t> bytes;
    AppendLe32(bytes, kSermonStartMonitor);
    AppendLe32(bytes, 0x7FFFFFFF);
    SermonRequest parsed;
    std::size_t consumed = 0;
    EXPECT_EQ(ParseSermonRequest(bytes, parsed, consumed), SermonParse::Bad);
    std::vector<std::uint8_t> answer;
    AppendLe32(answer, kSermonStartMonitor);
    AppendLe32(answer, 0);
    AppendLe32(answer, 0xFFFFFFFF);
    SermonAnswer parsedAnswer;
    EXPECT_EQ(ParseSermonAnswer(answer, parsedAnswer, consumed), SermonParse::Bad);
}
