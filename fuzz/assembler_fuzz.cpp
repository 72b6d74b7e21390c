// The simulator's assemblers: the stream cut into pieces loses and repeats no byte, and every
// frame piece is a whole frame with a valid checksum.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "configsplitter.h"
#include "frameassembler.h"
#include "fuzzcheck.h"

using namespace locksim;

namespace {

void CheckLockFrame(const lockproto::Bytes& frame, const lockproto::FrameHeader& header) {
    FUZZ_CHECK(frame.size() >= lockproto::kLockFrameOverhead && frame[4] == frame.size());
    FUZZ_CHECK(std::equal(header.begin(), header.end(), frame.begin()));
    FUZZ_CHECK(lockproto::XorChecksum(frame.data(), frame.size()) == 0);
}

void CheckConfigPiece(const ConfigSplitter::Piece& piece) {
    if (piece.kind == ConfigSplitter::Kind::Frame) {
        FUZZ_CHECK(piece.bytes.size() >= 4 && piece.bytes[0] == lockproto::kConfigFrameStart &&
                   piece.bytes[1] == piece.bytes.size());
        FUZZ_CHECK(lockproto::XorChecksum(piece.bytes.data(), piece.bytes.size()) == 0);
    } else if (piece.kind == ConfigSplitter::Kind::DebugOn) {
        FUZZ_CHECK(std::string(piece.bytes.begin(), piece.bytes.end()) == kDebugOnCommand);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    lockproto::FrameHeader header{'L', 'O', 'C', 'K'};
    if (input.ConsumeBool())
        header = {input.ConsumeIntegral<std::uint8_t>(), input.ConsumeIntegral<std::uint8_t>(),
                  input.ConsumeIntegral<std::uint8_t>(), input.ConsumeIntegral<std::uint8_t>()};
    FrameAssembler assembler(header);
    ConfigSplitter stream;
    ConfigSplitter reports;

    lockproto::Bytes sent, assembled, split;
    SimTime now{0};
    while (input.remaining_bytes() > 0) {
        now += SimTime(input.ConsumeIntegralInRange(0, 150));
        const std::string text = input.ConsumeRandomLengthString(300);
        const lockproto::Bytes chunk(text.begin(), text.end());
        sent.insert(sent.end(), chunk.begin(), chunk.end());
        for (const auto& piece : assembler.Push(chunk.data(), chunk.size(), now)) {
            if (piece.frame)
                CheckLockFrame(piece.bytes, header);
            assembled.insert(assembled.end(), piece.bytes.begin(), piece.bytes.end());
        }
        for (const auto& piece : stream.Push(chunk.data(), chunk.size(), now)) {
            CheckConfigPiece(piece);
            split.insert(split.end(), piece.bytes.begin(), piece.bytes.end());
        }
        // Reports leave out padding, so only their frames are checked.
        for (const auto& piece : reports.PushReport(chunk.data(), chunk.size(), now))
            CheckConfigPiece(piece);
    }
    // After a long silence whatever was held comes out as dropped bytes: nothing is lost.
    now += kFrameSilence;
    const std::uint8_t none = 0;
    for (const auto& piece : assembler.Push(&none, 0, now))
        assembled.insert(assembled.end(), piece.bytes.begin(), piece.bytes.end());
    for (const auto& piece : stream.Push(&none, 0, now))
        split.insert(split.end(), piece.bytes.begin(), piece.bytes.end());
    FUZZ_CHECK(assembled == sent);
    FUZZ_CHECK(split == sent);
    return 0;
}
