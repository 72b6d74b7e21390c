#pragma once

#include "boardsim.h"
#include "lockframe.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace locksim {

/// A sender that stops this long in the middle of a frame has given up on it.
constexpr SimTime kFrameSilence{100};

/// Cuts a byte stream that arrives in arbitrary pieces, possibly several frames at once, into whole
/// lock-board frames; no I/O. A frame starts with the header, its length byte is at least 8 and the
/// XOR over its length is 0. When the buffered bytes cannot start such a frame, the first of them is
/// dropped and the search goes on from the next.
class FrameAssembler {
public:
    /// Bytes of the stream in their order: a whole frame, or a run of bytes that was dropped.
    struct Piece {
        lockproto::Bytes bytes;
        bool frame;
        bool operator==(const Piece&) const = default;
    };

    explicit FrameAssembler(const lockproto::FrameHeader& header, SimTime silence = kFrameSilence)
        : m_header(header), m_silence(silence) {}

    /// Adds bytes received at now; a partial frame that has waited silence or longer since its last
    /// byte is dropped first.
    std::vector<Piece> Push(const std::uint8_t* bytes, std::size_t count, SimTime now);

    /// Forgets a partial frame, as when the line goes away.
    void Reset() { m_buffer.clear(); }

private:
    lockproto::FrameHeader m_header;
    SimTime m_silence;
    lockproto::Bytes m_buffer;
    SimTime m_lastByte{0};
};

}  // namespace locksim
