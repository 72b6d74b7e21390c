#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "latencyhistogram.h"

namespace morrowgate {

/// A moment of the run: the monotonic clock (µs, for durations) and the wall clock (ms since the
/// epoch, UTC, for showing when).
struct Moment {
    std::int64_t monotonicUs = 0;
    std::int64_t wallMs = 0;
};

/// An open that went unanswered within its timeout.
struct TimeoutEvent {
    std::int64_t wallMs;
    std::int64_t sinceStartUs;  // when the timeout fired
    std::uint64_t open;         // 1-based number of the open
};

/// What a run measured beyond its counters: acknowledgement latencies, timeouts, heartbeat gaps and
/// the board seen. Fed with the test's events in order; memory stays bounded however long it runs.
class RunRecord {
public:
    /// Timeouts listed with their times; later ones are only counted.
    static constexpr std::size_t kListedTimeouts = 1000;

    explicit RunRecord(Moment start) : m_start(start) {}

    /// An open went out (delivered: a board was there to take it).
    void OpenSent(Moment at, bool delivered);
    /// An acknowledgement arrived; waiting says whether an open was waiting for it. The time from
    /// the waiting open's send to now is its latency.
    void Acknowledged(Moment at, bool waiting);
    void TimedOut(Moment at);
    void Heartbeat(Moment at);
    /// A board connected; the first one's address is kept, as is the time of each connection.
    void BoardConnected(Moment at, const std::string& address);
    void BoardLost(Moment at);
    /// The device id a board registered with (its 8 bytes as sent); the first one is kept.
    void BoardRegistered(const std::string& id);

    Moment Start() const { return m_start; }
    const LatencyHistogram& Latency() const { return m_latency; }
    std::uint64_t Opens() const { return m_opens; }
    std::uint64_t LateAcknowledgements() const { return m_lateAcks; }
    std::uint64_t TimeoutCount() const { return m_timeouts; }
    const std::vector<TimeoutEvent>& ListedTimeouts() const { return m_listedTimeouts; }
    std::uint64_t HeartbeatCount() const { return m_heartbeats; }
    /// Longest silence between two heartbeats (the first measured from the board's connection).
    std::optional<std::int64_t> LongestHeartbeatGapUs() const { return m_longestGapUs; }
    std::optional<Moment> LongestHeartbeatGapEnd() const { return m_longestGapEnd; }
    /// Silence since the last heartbeat (or the connection) up to now; empty before any board.
    std::optional<std::int64_t> CurrentSilenceUs(Moment now) const;
    bool BoardSeen() const { return m_boardAddress.has_value(); }
    const std::optional<std::string>& BoardAddress() const { return m_boardAddress; }
    const std::optional<std::string>& BoardId() const { return m_boardId; }
    std::optional<Moment> BoardConnectedAt() const { return m_connectedAt; }
    std::optional<Moment> BoardLostAt() const { return m_lostAt; }

private:
    Moment m_start;
    LatencyHistogram m_latency;
    std::uint64_t m_opens = 0;
    std::optional<std::int64_t> m_sentUs;  // the open waiting for its acknowledgement
    std::uint64_t m_lateAcks = 0;
    std::uint64_t m_timeouts = 0;
    std::vector<TimeoutEvent> m_listedTimeouts;
    std::uint64_t m_heartbeats = 0;
    std::optional<std::int64_t> m_lastBeatUs;
    std::optional<std::int64_t> m_longestGapUs;
    std::optional<Moment> m_longestGapEnd;
    std::optional<std::string> m_boardAddress;
    std::optional<std::string> m_boardId;
    std::optional<Moment> m_connectedAt;
    std::optional<Moment> m_lostAt;
};

}  // namespace morrowgate
