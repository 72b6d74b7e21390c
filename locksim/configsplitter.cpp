#include "configsplitter.h"

#include <algorithm>

namespace locksim {

namespace {

using lockproto::Bytes;

// A5, length, command, checksum.
constexpr std::size_t kConfigFrameOverhead = 4;

bool AllZero(const Bytes& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace

std::vector<ConfigSplitter::Piece> ConfigSplitter::Push(const std::uint8_t* bytes, std::size_t count, SimTime now) {
    std::vector<Piece> out;
    std::size_t pos = 0;
    // Runs of dropped bytes come out as one piece.
    const auto drop = [&](std::size_t n) {
        if (out.empty() || out.back().kind != Kind::Dropped)
            out.push_back({Kind::Dropped, {}});
        const auto from = m_buffer.begin() + static_cast<std::ptrdiff_t>(pos);
        out.back().bytes.insert(out.back().bytes.end(), from, from + static_cast<std::ptrdiff_t>(n));
        pos += n;
    };
    const auto take = [&](Kind kind, std::size_t n) {
        const auto from = m_buffer.begin() + static_cast<std::ptrdiff_t>(pos);
        out.push_back({kind, Bytes(from, from + static_cast<std::ptrdiff_t>(n))});
        pos += n;
    };

    if (!m_buffer.empty() && now - m_lastByte >= m_silence)
        drop(m_buffer.size());
    if (count > 0)
        m_lastByte = now;
    m_buffer.insert(m_buffer.end(), bytes, bytes + count);

    while (pos < m_buffer.size()) {
        const std::uint8_t* at = m_buffer.data() + pos;
        const std::size_t have = m_buffer.size() - pos;
        if (at[0] == lockproto::kConfigFrameStart) {
            if (have < 2)
                break;
            const std::size_t length = at[1];
            if (length < kConfigFrameOverhead) {
                drop(1);
                continue;
            }
            if (have < length)
                break;
            if (lockproto::XorChecksum(at, length) != 0) {
                drop(1);
                continue;
            }
            take(Kind::Frame, length);
            continue;
        }
        // Even the first letters tell whether the debug command can start here.
        const std::size_t known = std::min(have, kDebugOnCommand.size());
        if (!std::equal(at, at + known, kDebugOnCommand.begin())) {
            drop(1);
            continue;
        }
        if (have < kDebugOnCommand.size())
            break;
        take(Kind::DebugOn, kDebugOnCommand.size());
    }
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(pos));
    return out;
}

std::vector<ConfigSplitter::Piece> ConfigSplitter::PushReport(const std::uint8_t* bytes, std::size_t count,
                                                              SimTime now) {
    std::vector<Piece> pieces = Push(bytes, count, now);
    // With nothing left over, a dropped run at the end ends with the report's own last bytes.
    if (m_buffer.empty() && !pieces.empty() && pieces.back().kind == Kind::Dropped) {
        std::size_t padding = 0;
        while (padding < count && bytes[count - 1 - padding] == 0)
            ++padding;
        Bytes& last = pieces.back().bytes;
        last.resize(last.size() - std::min(padding, last.size()));
    }
    std::erase_if(pieces, [](const Piece& piece) { return piece.kind == Kind::Dropped && AllZero(piece.bytes); });
    return pieces;
}

}  // namespace locksim
