#include "lockframe.h"

#include <gtest/gtest.h>

#include <string>

using namespace lockproto;

namespace {

const FrameHeader kZero{0, 0, 0, 0};
const FrameHeader kLock{'L', 'O', 'C', 'K'};

Bytes Hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i < text.size();) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i >= text.size())
            break;
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Visit {
    std::uint8_t command;
    std::size_t offset;
    std::size_t length;
    bool operator==(const Visit&) const = default;
};

std::vector<Visit> Walk(const Bytes& chunk, const FrameHeader& header = kLock) {
    std::vector<Visit> seen;
    WalkFrames(chunk.data(), chunk.size(), header, [&](const std::uint8_t* frame, std::size_t length) {
        seen.push_back({frame[6], static_cast<std::size_t>(frame - chunk.data()), length});
    });
    return seen;
}

}  // namespace

TEST(LockFrame, BuildsFramesAndRepliesByteForByte) {
    const std::uint8_t one = 0x01;
    struct Case {
        const char* name;
        Bytes built;
        Bytes expected;
    } cases[] = {
        {"xor of nothing", {XorChecksum(nullptr, 0)}, {0x00}},
        {"open lock 1 of board 0", BuildLockFrame(kZero, 0x00, 0x82, &one, 1), Hex("00 00 00 00 09 00 82 01 8A")},
        {"read all of board 3", BuildLockFrame(kZero, 0x03, 0x84, nullptr, 0), Hex("00 00 00 00 08 03 84 8F")},
        {"heartbeat reply", BuildServerReply(kZero, 0x80), Hex("00 00 00 00 09 00 80 00 89")},
        {"registration reply", BuildServerReply(kZero, 0x81), Hex("00 00 00 00 09 00 81 00 88")},
        {"header is copied", BuildServerReply(kLock, 0x80),
         Concat({{'L', 'O', 'C', 'K'}, Hex("09 00 80 00"), {static_cast<std::uint8_t>('L' ^ 'O' ^ 'C' ^ 'K' ^ 0x09 ^ 0x80)}})},
        {"config query", BuildConfigFrame(0xC0, nullptr, 0), Hex("A5 04 C0 61")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.built, c.expected) << c.name;

    const Bytes big(300, 0x11);
    EXPECT_EQ(BuildLockFrame(kZero, 0, 0x82, big.data(), big.size()).size(), 255u) << "length byte caps the frame";
}

TEST(LockFrame, FillChecksumOnlyReplacesTheLastByteOfAFrame) {
    struct Case {
        const char* name;
        Bytes typed;
        Bytes sent;
    } cases[] = {
        {"placeholder replaced", Hex("00 00 00 00 09 00 82 01 00"), Hex("00 00 00 00 09 00 82 01 8A")},
        {"already valid left alone", Hex("00 00 00 00 09 00 82 01 8A"), Hex("00 00 00 00 09 00 82 01 8A")},
        {"7 bytes never touched", Hex("00 00 00 00 09 00 82"), Hex("00 00 00 00 09 00 82")},
        {"8 bytes fixed", Hex("00 00 00 00 08 03 84 FF"), Hex("00 00 00 00 08 03 84 8F")},
        {"nothing typed", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FillChecksum(c.typed.data(), c.typed.size()), c.sent) << c.name;

    Bytes tooLong(256, 0x00);
    tooLong[0] = 0x01;
    EXPECT_EQ(FillChecksum(tooLong.data(), tooLong.size()), tooLong) << "256 bytes are no frame";
}

TEST(LockFrame, AnsweredCommandNeedsCommandAndZeroXorButNoHeader) {
    const Bytes heartbeat = BuildServerReply(kLock, 0x80);
    const Bytes otherHeader = BuildServerReply(FrameHeader{'A', 'B', 'C', 'D'}, 0x80);
    Bytes broken = heartbeat;
    broken.back() ^= 0x01;
    Bytes registration = Concat({{'L', 'O', 'C', 'K', 0x10, 0x00, 0x81}, {'D', 'E', 'V', '0', '0', '0', '0', '1'}});
    registration[4] = static_cast<std::uint8_t>(registration.size() + 1);
    registration.push_back(XorChecksum(registration.data(), registration.size()));
    Bytes big(256, 0x00);
    big[6] = 0x80;

    struct Case {
        const char* name;
        const Bytes& chunk;
        std::uint8_t command;
        bool answered;
    } cases[] = {
        {"heartbeat", heartbeat, 0x80, true},
        {"other header still answered", otherHeader, 0x80, true},
        {"wrong command", heartbeat, 0x81, false},
        {"bad checksum", broken, 0x80, false},
        {"registration", registration, 0x81, true},
        {"256 bytes", big, 0x80, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAnsweredCommand(c.chunk.data(), c.chunk.size(), c.command), c.answered) << c.name;

    EXPECT_EQ(RegistrationDeviceId(registration.data(), registration.size()),
              (Bytes{'D', 'E', 'V', '0', '0', '0', '0', '1'}));
    EXPECT_EQ(RegistrationDeviceId(registration.data(), 11), (Bytes{'D', 'E', 'V', '0'}))
        << "a short registration gives the id bytes it has";
    EXPECT_TRUE(RegistrationDeviceId(registration.data(), 7).empty());
}

TEST(LockFrame, WalkFramesVisitsMergedFramesAndStopsSafely) {
    const std::uint8_t ch = 0x01;
    const Bytes hb = BuildLockFrame(kLock, 0x00, 0x80, &ch, 1);
    const Bytes ack = BuildLockFrame(kLock, 0x00, 0x82, &ch, 1);
    const Bytes foreign = BuildLockFrame(FrameHeader{'A', 'B', 'C', 'D'}, 0x00, 0x82, &ch, 1);
    Bytes badSum = ack;
    badSum.back() ^= 0xFF;
    Bytes zeroLength = Hex("4C 4F 43 4B 00 00 82 01 00");
    Bytes pastEnd = ack;
    pastEnd[4] = 0x40;  // claims 64 bytes, only 9 present
    Bytes tooShort = Hex("4C 4F 43 4B 04 00 80");

    struct Case {
        const char* name;
        Bytes chunk;
        std::vector<Visit> visits;
    } cases[] = {
        {"one frame", hb, {{0x80, 0, 9}}},
        {"two merged", Concat({hb, ack}), {{0x80, 0, 9}, {0x82, 9, 9}}},
        {"three merged", Concat({ack, hb, ack}), {{0x82, 0, 9}, {0x80, 9, 9}, {0x82, 18, 9}}},
        {"foreign header skipped, next still seen", Concat({foreign, ack}), {{0x82, 9, 9}}},
        {"bad checksum skipped", Concat({badSum, hb}), {{0x80, 9, 9}}},
        {"truncated tail not visited", Concat({hb, Bytes(ack.begin(), ack.begin() + 6)}), {{0x80, 0, 9}}},
        {"zero length stops", Concat({zeroLength, hb}), {}},
        {"length past the end stops", Concat({hb, pastEnd}), {{0x80, 0, 9}}},
        {"fewer than 8 bytes is no frame", tooShort, {}},
        {"empty", {}, {}},
        {"under five bytes", Hex("4C 4F 43"), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Walk(c.chunk), c.visits) << c.name;

    // Every chunk whose length bytes are arbitrary ends: e.g. a length of 1 advances byte by byte.
    Bytes crawl(300, 0x01);
    EXPECT_TRUE(Walk(crawl).empty());
}

TEST(LockFrame, ConfigFrameValidity) {
    const Bytes query = Hex("A5 04 C0 61");
    struct Case {
        const char* name;
        Bytes bytes;
        bool valid;
    } cases[] = {
        {"query", query, true},
        {"bad checksum", Hex("A5 04 C0 60"), false},
        {"wrong start", Hex("A4 04 C0 60"), false},
        {"start byte only", Hex("A5"), false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidConfigFrame(c.bytes.data(), c.bytes.size()), c.valid) << c.name;
}
