/*
 * Feeds raw bytes to a simulated configuration board at chosen times and compares the steps it
 * reports, in order: bytes received, sent or discarded. The first test runs each case on a new
 * board with a single chunk, where a set in the chunk decides what a later read in the same chunk
 * answers. The second keeps one board through a timeline of debug output, so each expectation
 * there depends on the calls before it. Time is passed in as a number, so nothing sleeps.
 */
#include "configboardsim.h"

#include "configlayout.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace locksim;
using lockproto::Bytes;

namespace locksim {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConfigStep; outside it, a failed comparison would lose its readable steps.
void PrintTo(const ConfigStep& step, std::ostream* os) {
    *os << DescribeStep(step);
}

}  // namespace locksim

namespace {

Bytes Frame(std::uint8_t command, const Bytes& data) {
    return lockproto::BuildConfigFrame(command, data.data(), data.size());
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes Cat(const Bytes& first, const Bytes& second) {
    Bytes out = first;
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

ConfigStep Received(const Bytes& bytes) {
    return {ConfigStep::Kind::Received, bytes};
}
ConfigStep Sent(const Bytes& bytes) {
    return {ConfigStep::Kind::Sent, bytes};
}
ConfigStep Discarded(const Bytes& bytes) {
    return {ConfigStep::Kind::Discarded, bytes};
}

Bytes Bluetooth() {
    bolvane::BluetoothLayout layout;
    layout.cabinetField = "0571-12";
    layout.authorisation = 1;
    layout.broadcastTime = 3;
    layout.key = 0x1234ABCD;
    return bolvane::EncodeBluetooth(layout);
}

std::vector<ConfigStep> Feed(ConfigBoardSim& board, const Bytes& bytes, int atMs = 0) {
    return board.Receive(bytes.data(), bytes.size(), SimTime(atMs));
}

}  // namespace

TEST(ConfigBoardSim, AnswersEveryFrameInTheChunk) {
    const Bytes query = Frame(0xC0, {});
    const Bytes set = Frame(0xC7, Bluetooth());
    const Bytes read = Frame(0xC8, {});
    const Bytes unknown = Frame(0xD0, {});
    // A read answer carries 0x00 ahead of the layout. The set uses the same layout, so this frame
    // shows that the values survive being stored and read back.
    const Bytes stored = Frame(0xC8, Cat({0x00}, Bluetooth()));
    // With nothing kept, a read still gives a full answer: the encoding of a default layout.
    const Bytes nothingStored = Frame(0xC8, Cat({0x00}, bolvane::EncodeBluetooth({})));

    struct Case {
        const char* name;
        std::uint8_t type;
        bool refuse;
        Bytes chunk;
        // The expected answers end in the XOR of the bytes before: A5 ^ 05 ^ C7 ^ 00 = 67 for an
        // accepted set, and 66 when the status byte is 01.
        std::vector<ConfigStep> steps;
    } cases[] = {
        {"query", 4, false, query, {Received(query), Sent({0xA5, 0x06, 0xC0, 0x00, 0x04, 0x67})}},
        {"set then read back",
         1,
         false,
         Cat(set, read),
         {Received(set), Sent({0xA5, 0x05, 0xC7, 0x00, 0x67}), Received(read), Sent(stored)}},
        {"refused set keeps nothing",
         1,
         true,
         Cat(set, read),
         {Received(set), Sent({0xA5, 0x05, 0xC7, 0x01, 0x66}), Received(read), Sent(nothingStored)}},
        {"unknown command goes unanswered",
         1,
         false,
         Cat(unknown, query),
         {Received(unknown), Received(query), Sent(Frame(0xC0, {0x00, 0x01}))}},
        {"garbage around a frame",
         1,
         false,
         Cat(Cat({0x17}, query), {0xA5, 0x02}),
         {Discarded({0x17}), Received(query), Sent(Frame(0xC0, {0x00, 0x01})), Discarded({0xA5, 0x02})}},
    };
    for (const auto& c : cases) {
        bolvane::BoardParameters parameters;
        parameters.boardType = c.type;
        parameters.refuseSets = c.refuse;
        ConfigBoardSim board(parameters);
        EXPECT_EQ(Feed(board, c.chunk), c.steps) << c.name;
    }
}

TEST(ConfigBoardSim, SendsDebugTextOnceAskedAndStopsWhenTheLineGoes) {
    bolvane::BoardParameters parameters;
    parameters.boardType = 3;
    ConfigBoardSim board(parameters);
    const auto line = [](int seconds) {
        return std::vector<ConfigStep>{Sent(Text("debug: board type 3, uptime " + std::to_string(seconds) + " s\r\n"))};
    };

    EXPECT_FALSE(board.NextDue());
    // 2500 ms is off the whole second: the text shows 2, rounded down, and the next line is due at
    // 2500 + 1000 = 3500.
    EXPECT_EQ(Feed(board, Text("DEBUG_ON"), 2500), std::vector<ConfigStep>{Received(Text("DEBUG_ON"))});
    EXPECT_EQ(board.TakeDue(SimTime(2500)), line(2)) << "right away";
    EXPECT_EQ(board.TakeDue(SimTime(3499)), std::vector<ConfigStep>{});
    EXPECT_EQ(board.NextDue(), SimTime(3500));
    Feed(board, Text("DEBUG_ON"), 3000);
    EXPECT_EQ(board.NextDue(), SimTime(3500)) << "asking again restarts nothing";
    EXPECT_EQ(board.TakeDue(SimTime(3500)), line(3));
    // Missed lines are not made up for, and the next is due 1000 ms after this call, at 10000, not
    // on the old grid at 9500.
    EXPECT_EQ(board.TakeDue(SimTime(9000)), line(9)) << "one line however late";
    EXPECT_EQ(board.NextDue(), SimTime(10000));

    board.Disconnect();
    EXPECT_FALSE(board.NextDue());
    EXPECT_EQ(board.TakeDue(SimTime(20000)), std::vector<ConfigStep>{});
}
