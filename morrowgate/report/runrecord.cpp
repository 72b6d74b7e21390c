/*
 * Turns the run's events into latencies, timeouts and heartbeat gaps. A send leaves its time in
 * m_sentUs and the answer or timeout after it uses that up, so one open at most is being measured.
 * Heartbeats work likewise from m_lastBeatUs, which a connection sets if no beat has.
 */
#include "runrecord.h"

#include <algorithm>

namespace morrowgate {

void RunRecord::OpenSent(Moment at, bool delivered) {
    ++m_opens;
    // An undelivered open also clears an older send time, so an answer to it counts as late.
    if (delivered)
        m_sentUs = at.monotonicUs;
    else
        m_sentUs.reset();
}

void RunRecord::Acknowledged(Moment at, bool waiting) {
    if (!waiting || !m_sentUs) {
        // An answer after its open timed out, or one no open asked for.
        ++m_lateAcks;
        return;
    }
    // Clamped before the cast, since a negative difference would turn into a huge unsigned
    // latency.
    m_latency.Add(static_cast<std::uint64_t>(std::max<std::int64_t>(0, at.monotonicUs - *m_sentUs)));
    m_sentUs.reset();
}

void RunRecord::TimedOut(Moment at) {
    ++m_timeouts;
    m_sentUs.reset();
    if (m_listedTimeouts.size() < kListedTimeouts)
        m_listedTimeouts.push_back({at.wallMs, at.monotonicUs - m_start.monotonicUs, m_opens});
}

void RunRecord::Heartbeat(Moment at) {
    ++m_heartbeats;
    if (m_lastBeatUs) {
        const std::int64_t gap = at.monotonicUs - *m_lastBeatUs;
        if (!m_longestGapUs || gap > *m_longestGapUs) {
            m_longestGapUs = gap;
            m_longestGapEnd = at;
        }
    }
    m_lastBeatUs = at.monotonicUs;
}

void RunRecord::BoardConnected(Moment at, const std::string& address) {
    if (!m_boardAddress) {
        m_boardAddress = address;
        m_connectedAt = at;
    }
    // Silence before a board is there is no board's silence.
    if (!m_lastBeatUs)
        m_lastBeatUs = at.monotonicUs;
}

void RunRecord::BoardLost(Moment at) {
    // Only the first loss is kept, and m_lastBeatUs stays, so silence runs on across it.
    if (!m_lostAt)
        m_lostAt = at;
}

void RunRecord::BoardRegistered(const std::string& id) {
    if (!m_boardId)
        m_boardId = id;
}

std::optional<std::int64_t> RunRecord::CurrentSilenceUs(Moment now) const {
    if (!m_lastBeatUs)
        return std::nullopt;
    return now.monotonicUs - *m_lastBeatUs;
}

}  // namespace morrowgate
