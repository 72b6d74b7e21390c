/*
 * Checks that lock frames are cut out of a byte stream however the bytes are grouped, and that
 * what belongs to no frame comes back as dropped. Each case pushes its timed chunks in order into
 * a new assembler and compares the joined pieces, so order and grouping both count. Time is only a
 * number given with each chunk.
 */
#include "frameassembler.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace locksim;
using lockproto::Bytes;

namespace locksim {

void PrintTo(const FrameAssembler::Piece& piece, std::ostream* os) {
    *os << (piece.frame ? "frame" : "dropped");
    for (const std::uint8_t byte : piece.bytes)
        *os << ' ' << std::hex << static_cast<int>(byte);
}

}  // namespace locksim

namespace {

// Given to the frame builder and to the assembler alike; if the two differed, no frame would be
// recognised.
const lockproto::FrameHeader kLock{'L', 'O', 'C', 'K'};

Bytes Frame(std::uint8_t command, const Bytes& data) {
    return lockproto::BuildLockFrame(kLock, 0x00, command, data.data(), data.size());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Unlike a clamped slice, this needs from <= to <= size; a larger end would read past the buffer.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

FrameAssembler::Piece Whole(const Bytes& bytes) { return {bytes, true}; }
FrameAssembler::Piece Dropped(const Bytes& bytes) { return {bytes, false}; }

struct Arrival {
    int at;  // ms
    Bytes bytes;
};

}  // namespace

TEST(FrameAssembler, CutsTheStreamIntoWholeFrames) {
    // Eight bytes surround the data: four of header, then length, address and command, and the
    // checksum at the end. One data byte makes 9.
    const Bytes read = Frame(0x83, {0x05});  // 9 bytes
    const Bytes all = Frame(0x84, {});       // 8 bytes
    Bytes badSum = read;
    badSum.back() ^= 0x01;
    std::vector<Arrival> byteByByte;
    for (std::size_t i = 0; i < read.size(); ++i)
        byteByByte.push_back({static_cast<int>(i) * 5, {read[i]}});

    struct Case {
        const char* name;
        std::vector<Arrival> arrivals;
        // The silence counts from the last bytes, not from the start of the frame: chunks at 0, 90
        // and 180 ms still form one frame, although 180 is more than the 150 ms gap that drops a
        // partial one.
        std::vector<FrameAssembler::Piece> pieces;
    } cases[] = {
        {"one frame", {{0, read}}, {Whole(read)}},
        {"one byte at a time", byteByByte, {Whole(read)}},
        {"two frames merged", {{0, Cat({read, all})}}, {Whole(read), Whole(all)}},
        {"second frame split over two chunks",
         {{0, Cat({read, Slice(all, 0, 3)})}, {20, Slice(all, 3, all.size())}},
         {Whole(read), Whole(all)}},
        {"garbage and half a header before a frame",
         {{0, Cat({{0x00, 0x4C, 0x4F, 0xFF}, read})}},
         {Dropped({0x00, 0x4C, 0x4F, 0xFF}), Whole(read)}},
        {"length below 8", {{0, Cat({{0x4C, 0x4F, 0x43, 0x4B, 0x07}, all})}},
         {Dropped({0x4C, 0x4F, 0x43, 0x4B, 0x07}), Whole(all)}},
        {"bad checksum", {{0, Cat({badSum, all})}}, {Dropped(badSum), Whole(all)}},
        {"partial frame then silence", {{0, Slice(read, 0, 6)}, {150, read}},
         {Dropped(Slice(read, 0, 6)), Whole(read)}},
        {"pauses shorter than the silence",
         {{0, Slice(read, 0, 3)}, {90, Slice(read, 3, 6)}, {180, Slice(read, 6, read.size())}},
         {Whole(read)}},
    };
    for (const auto& c : cases) {
        // A new assembler for each case, since unfinished bytes would otherwise carry over into
        // the next.
        FrameAssembler assembler(kLock);
        std::vector<FrameAssembler::Piece> pieces;
        for (const auto& arrival : c.arrivals)
            for (auto& piece :
                 assembler.Push(arrival.bytes.data(), arrival.bytes.size(), SimTime(arrival.at)))
                pieces.push_back(std::move(piece));
        EXPECT_EQ(pieces, c.pieces) << c.name;
    }
}
