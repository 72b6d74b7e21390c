#pragma once

#include "boardsim.h"
#include "frameassembler.h"
#include "lockframe.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace locksim {

/// The 8 ASCII bytes, outside any frame, that make the configuration board send debug text.
constexpr std::string_view kDebugOnCommand = "DEBUG_ON";

/// Cuts what the configuration tool sends into configuration frames and debug commands; no I/O.
/// A frame starts with A5, its length byte is at least 4 and counts the whole frame, and the XOR
/// over it is 0. Bytes that can start neither a frame nor "DEBUG_ON" are dropped one at a time
/// until some can; a partial frame is dropped once the sender has been silent for a while.
///
/// Over a serial line the bytes are one stream (Push). Over HID they come as reports (PushReport):
/// a frame longer than a report continues in the next ones, and the zeros that fill a report after
/// the end of a frame are padding, not bytes worth reporting.
class ConfigSplitter {
public:
    enum class Kind { Frame, DebugOn, Dropped };

    /// Bytes of the stream in their order: a whole frame, the debug command, or dropped bytes.
    struct Piece {
        Kind kind;
        lockproto::Bytes bytes;
        bool operator==(const Piece&) const = default;
    };

    explicit ConfigSplitter(SimTime silence = kFrameSilence) : m_silence(silence) {}

    /// Adds stream bytes received at now; a partial frame that has waited silence or longer since
    /// its last byte is dropped first.
    std::vector<Piece> Push(const std::uint8_t* bytes, std::size_t count, SimTime now);

    /// As Push for the frame area of one HID report; dropped zeros that only fill the report are
    /// left out of the pieces.
    std::vector<Piece> PushReport(const std::uint8_t* bytes, std::size_t count, SimTime now);

    /// Forgets a partial frame, as when the line goes away.
    void Reset() { m_buffer.clear(); }

private:
    SimTime m_silence;
    lockproto::Bytes m_buffer;
    SimTime m_lastByte{0};
};

}  // namespace locksim
