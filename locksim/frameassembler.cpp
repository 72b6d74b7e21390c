#include "frameassembler.h"

#include <algorithm>

namespace locksim {

using lockproto::Bytes;

std::vector<FrameAssembler::Piece> FrameAssembler::Push(const std::uint8_t* bytes, std::size_t count,
                                                        SimTime now) {
    std::vector<Piece> out;
    std::size_t pos = 0;
    // Runs of dropped bytes come out as one piece.
    const auto drop = [&](std::size_t n) {
        if (out.empty() || out.back().frame)
            out.push_back({{}, false});
        const auto from = m_buffer.begin() + static_cast<std::ptrdiff_t>(pos);
        out.back().bytes.insert(out.back().bytes.end(), from, from + static_cast<std::ptrdiff_t>(n));
        pos += n;
    };

    if (!m_buffer.empty() && now - m_lastByte >= m_silence)
        drop(m_buffer.size());
    if (count > 0)
        m_lastByte = now;
    m_buffer.insert(m_buffer.end(), bytes, bytes + count);

    for (;;) {
        const std::uint8_t* at = m_buffer.data() + pos;
        const std::size_t have = m_buffer.size() - pos;
        // Even the first bytes of a header tell whether a frame can start here.
        const std::size_t known = std::min(have, m_header.size());
        if (!std::equal(at, at + known, m_header.begin())) {
            drop(1);
            continue;
        }
        if (have <= 4)
            break;
        const std::size_t length = at[4];
        if (length < lockproto::kLockFrameOverhead) {
            drop(1);
            continue;
        }
        if (have < length)
            break;
        if (lockproto::XorChecksum(at, length) != 0) {
            drop(1);
            continue;
        }
        out.push_back({Bytes(at, at + length), true});
        pos += length;
    }
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(pos));
    return out;
}

}  // namespace locksim
