#include "boardsim.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>

using namespace locksim;
using lockproto::Bytes;

namespace {

const lockproto::FrameHeader kLock{'L', 'O', 'C', 'K'};
constexpr std::uint8_t kBoardAddress = 3;

Bytes Hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 3)
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes Frame(std::uint8_t address, std::uint8_t command, const Bytes& data) {
    return lockproto::BuildLockFrame(kLock, address, command, data.data(), data.size());
}

Bytes Request(std::uint8_t command, const Bytes& data = {}) { return Frame(kBoardAddress, command, data); }
Bytes Answer(std::uint8_t command, const Bytes& data) { return Frame(kBoardAddress, command, data); }

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

BoardConfig Config(double ackRatio = 1.0) {
    BoardConfig config;
    config.address = kBoardAddress;
    config.heartbeat = SimTime(60000);
    config.ackDelay = SimTime(50);
    config.ackRatio = ackRatio;
    return config;
}

std::vector<Bytes> ReceiveAt(BoardSim& board, const Bytes& chunk, SimTime now) {
    return board.Receive(chunk.data(), chunk.size(), now);
}

}  // namespace

TEST(BoardSim, DeviceIdsAreEightBytesAndKeepTheBoardNumber) {
    struct Case {
        const char* prefix;
        int number;
        int count;
        const char* id;
    } cases[] = {
        {"SIM", 1, 1, "SIM00001"},         {"SIM", 500, 500, "SIM00500"},
        {"", 7, 1, "00000007"},            {"AB", 3, 10, "AB000003"},
        {"LOCKERBANK", 1, 12, "LOCKER01"}, {"LOCKERBANK", 12, 12, "LOCKER12"},
        {"ABCDEFGH", 9, 9, "ABCDEFG9"},    {"SIMULATOR", 10000, 10000, "SIM10000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeDeviceId(c.prefix, c.number, c.count), c.id) << c.prefix << " " << c.number;

    std::set<std::string> ids;
    for (int number = 1; number <= 500; ++number)
        ids.insert(MakeDeviceId("LONGPREFIX", number, 500));
    EXPECT_EQ(ids.size(), 500u);
    EXPECT_EQ(ids.begin()->size(), 8u);
}

TEST(BoardSim, RegistersThenBeatsOnSchedule) {
    BoardConfig config;
    config.heartbeat = SimTime(10000);
    BoardSim board(config);
    EXPECT_FALSE(board.NextDue());

    const std::vector<Bytes> connect = board.Connect(SimTime(1000));
    const std::vector<Bytes> expected = {Hex("4C 4F 43 4B 10 00 81 53 49 4D 30 30 30 30 31 FC"),
                                         Hex("4C 4F 43 4B 09 00 80 00 82")};
    EXPECT_EQ(connect, expected);
    const Bytes heartbeat = expected[1];

    struct Step {
        int now;
        std::size_t heartbeats;
        int nextDue;
    } steps[] = {
        {10999, 0, 11000},
        {11000, 1, 21000},
        {20000, 0, 21000},
        // Stalled past several periods: one heartbeat, then a full period from now.
        {55000, 1, 65000},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(board.TakeDue(SimTime(s.now)), std::vector<Bytes>(s.heartbeats, heartbeat)) << s.now;
        EXPECT_EQ(board.NextDue(), SimTime(s.nextDue)) << s.now;
    }

    board.Disconnect();
    EXPECT_FALSE(board.NextDue());
    EXPECT_TRUE(board.TakeDue(SimTime(1000000)).empty());
}

TEST(BoardSim, BoardsOnASerialLineNeitherRegisterNorBeatUnlessAsked) {
    const Bytes heartbeat = Answer(0x80, {0x00});
    struct Case {
        const char* name;
        std::optional<SimTime> heartbeat;
        std::vector<Bytes> connect;
        std::optional<SimTime> nextDue;
    } cases[] = {
        {"no heartbeat", std::nullopt, {}, std::nullopt},
        {"heartbeat every 2 s", SimTime(2000), {heartbeat}, SimTime(3000)},
    };
    for (const auto& c : cases) {
        BoardConfig config = Config();
        config.registers = false;
        config.heartbeat = c.heartbeat;
        BoardSim board(config);
        EXPECT_EQ(board.Connect(SimTime(1000)), c.connect) << c.name;
        EXPECT_EQ(board.NextDue(), c.nextDue) << c.name;

        ReceiveAt(board, Request(0x82, {0x05}), SimTime(1000));
        EXPECT_EQ(board.NextDue(), SimTime(1050)) << c.name;
        EXPECT_EQ(board.TakeDue(SimTime(1050)), std::vector<Bytes>{Answer(0x82, {0x05, 0x00})}) << c.name;
        EXPECT_EQ(board.NextDue(), c.nextDue) << c.name;
    }
}

TEST(BoardSim, AnswersEachCommandAddressedToIt) {
    Bytes badChecksum = Request(0x83, {0x05});
    badChecksum.back() ^= 0xFF;
    const Bytes otherHeader = lockproto::BuildLockFrame({'A', 'B', 'C', 'D'}, kBoardAddress, 0x86, nullptr, 0);

    struct Case {
        const char* name;
        Bytes chunk;
        std::vector<Bytes> immediate;
        std::vector<Bytes> delayed;
    } cases[] = {
        {"open lock, acknowledged after the delay", Request(0x82, {0x05}), {},
         {Hex("4C 4F 43 4B 0A 03 82 05 00 85")}},
        {"read state of a closed lock", Request(0x83, {0x05}), {Answer(0x83, {0x05, 0x00})}, {}},
        {"read all locks", Request(0x84), {Answer(0x84, Bytes(24, 0x00))}, {}},
        {"open all locks", Request(0x86), {Answer(0x86, {0x00})}, {}},
        {"output on", Request(0x88, {0x02}), {Answer(0x88, {0x02, 0x00})}, {}},
        {"output off", Request(0x89, {0x02}), {Answer(0x89, {0x02, 0x00})}, {}},
        {"heartbeat reply", Request(0x80, {0x00}), {}, {}},
        {"registration reply", Request(0x81, {0x00}), {}, {}},
        {"open without a channel", Request(0x82), {}, {}},
        {"another address", Frame(kBoardAddress + 1, 0x83, {0x05}), {}, {}},
        {"broken checksum", badChecksum, {}, {}},
        {"another header", otherHeader, {}, {}},
        {"two commands in one chunk", Concat(Request(0x83, {0x01}), Request(0x88, {0x04})),
         {Answer(0x83, {0x01, 0x00}), Answer(0x88, {0x04, 0x00})}, {}},
        {"open merged with a read", Concat(Request(0x82, {0x09}), Request(0x89, {0x09})),
         {Answer(0x89, {0x09, 0x00})}, {Answer(0x82, {0x09, 0x00})}},
    };
    for (const auto& c : cases) {
        BoardSim board(Config());
        board.Connect(SimTime(0));
        EXPECT_EQ(ReceiveAt(board, c.chunk, SimTime(100)), c.immediate) << c.name;
        EXPECT_TRUE(board.TakeDue(SimTime(149)).empty()) << c.name;
        EXPECT_EQ(board.TakeDue(SimTime(150)), c.delayed) << c.name;
    }
}

TEST(BoardSim, OpenedLocksReadOpenForFiveSeconds) {
    Bytes onlyFive(24, 0x00);
    onlyFive[4] = 0x01;

    struct Step {
        int now;
        Bytes chunk;  // empty: only time passes
        std::vector<Bytes> sent;
    } steps[] = {
        {0, Request(0x82, {0x05}), {}},
        {49, Request(0x83, {0x05}), {Answer(0x83, {0x05, 0x00})}},
        {50, {}, {Answer(0x82, {0x05, 0x00})}},
        {60, Request(0x83, {0x05}), {Answer(0x83, {0x05, 0x01})}},
        {60, Request(0x84), {Answer(0x84, onlyFive)}},
        {5049, Request(0x83, {0x05}), {Answer(0x83, {0x05, 0x01})}},
        {5050, Request(0x83, {0x05}), {Answer(0x83, {0x05, 0x00})}},
        {6000, Request(0x86), {Answer(0x86, {0x00})}},
        {6000, Request(0x84), {Answer(0x84, Bytes(24, 0x01))}},
        {10999, Request(0x83, {0x18}), {Answer(0x83, {0x18, 0x01})}},
        {11000, Request(0x84), {Answer(0x84, Bytes(24, 0x00))}},
    };
    BoardSim board(Config());
    board.Connect(SimTime(0));
    for (const auto& s : steps) {
        const SimTime now(s.now);
        std::vector<Bytes> sent = ReceiveAt(board, s.chunk, now);
        for (auto& frame : board.TakeDue(now))
            sent.push_back(std::move(frame));
        EXPECT_EQ(sent, s.sent) << "at " << s.now;
    }

    // An acknowledgement still pending when the connection drops is never sent, and the lock stays shut.
    ReceiveAt(board, Request(0x82, {0x06}), SimTime(12000));
    board.Disconnect();
    board.Connect(SimTime(12010));
    EXPECT_TRUE(board.TakeDue(SimTime(20000)).empty());
    EXPECT_EQ(ReceiveAt(board, Request(0x83, {0x06}), SimTime(20000)), std::vector<Bytes>{Answer(0x83, {0x06, 0x00})});
}

TEST(BoardSim, AcknowledgesAnEvenShareOfOpens) {
    struct Case {
        double ratio;
        std::uint64_t dropEvery;
        std::vector<std::uint8_t> acknowledged;
    } cases[] = {
        {0.0, 0, {}},
        {0.25, 0, {4, 8}},
        {0.5, 0, {2, 4, 6, 8}},
        {1.0, 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {1.0, 3, {1, 2, 4, 5, 7, 8}},
        {1.0, 1, {}},
        {0.5, 4, {2, 6}},
        {1.0, 9, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        BoardConfig config = Config(c.ratio);
        config.dropEvery = c.dropEvery;
        BoardSim board(config);
        board.Connect(SimTime(0));
        std::vector<std::uint8_t> told;
        for (std::uint8_t channel = 1; channel <= 8; ++channel) {
            const Bytes open = Request(0x82, {channel});
            std::vector<OpenEvent> events;
            EXPECT_TRUE(board.Receive(open.data(), open.size(), SimTime(channel), &events).empty());
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].open, channel) << "opens are numbered from 1";
            if (events[0].answered)
                told.push_back(channel);
        }
        std::vector<std::uint8_t> acknowledged;
        std::vector<std::uint64_t> answered;
        for (const auto& frame : board.TakeDue(SimTime(1000), &answered)) {
            ASSERT_EQ(frame, Answer(0x82, {frame[7], 0x00})) << c.ratio;
            acknowledged.push_back(frame[7]);
        }
        EXPECT_EQ(acknowledged, c.acknowledged) << "ratio " << c.ratio << " drop " << c.dropEvery;
        EXPECT_EQ(told, c.acknowledged) << "ratio " << c.ratio << " drop " << c.dropEvery;
        EXPECT_EQ(answered, std::vector<std::uint64_t>(c.acknowledged.begin(), c.acknowledged.end()));
    }
}

TEST(BoardSim, JitteredDelaysSpreadEvenlyAndAnswersComeInDueOrder) {
    BoardConfig config = Config();
    config.ackDelay = SimTime(20);
    config.ackJitter = SimTime(5);
    config.seed = 7;
    BoardSim board(config);
    board.Connect(SimTime(0));
    std::map<std::uint64_t, SimTime> due;
    std::set<SimTime::rep> drawn;
    for (int i = 0; i < 400; ++i) {
        const Bytes open = Request(0x82, {1});
        std::vector<OpenEvent> events;
        board.Receive(open.data(), open.size(), SimTime(i), &events);
        ASSERT_EQ(events.size(), 1u);
        ASSERT_TRUE(events[0].answered);
        EXPECT_GE(events[0].delay, SimTime(15));
        EXPECT_LE(events[0].delay, SimTime(25));
        drawn.insert(events[0].delay.count());
        due[events[0].open] = SimTime(i) + events[0].delay;
    }
    EXPECT_EQ(drawn.size(), 11u) << "every whole ms from 15 to 25 is drawn";
    // Taken step by step, each acknowledgement comes no earlier than its open's due time and in due order.
    SimTime last{0};
    std::size_t answers = 0;
    for (SimTime now{0}; now <= SimTime(500); ++now) {
        std::vector<std::uint64_t> answered;
        const auto frames = board.TakeDue(now, &answered);
        ASSERT_EQ(frames.size(), answered.size());
        for (const auto open : answered) {
            EXPECT_LE(due[open], now) << "open " << open;
            EXPECT_GE(due[open], last) << "open " << open;
            EXPECT_GT(due[open], now - SimTime(1)) << "taken as soon as due";
            last = due[open];
        }
        answers += answered.size();
    }
    EXPECT_EQ(answers, 400u);

    BoardConfig zero = Config();
    zero.ackDelay = SimTime(2);
    zero.ackJitter = SimTime(5);
    BoardSim low(zero);
    for (int i = 0; i < 50; ++i) {
        const Bytes open = Request(0x82, {1});
        std::vector<OpenEvent> events;
        low.Receive(open.data(), open.size(), SimTime(0), &events);
        EXPECT_GE(events[0].delay, SimTime(0)) << "a delay is never negative";
    }
}
