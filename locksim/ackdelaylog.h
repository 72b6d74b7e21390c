#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "boardsim.h"

namespace locksim {

/// The board's account of its acknowledgement delays as applied: from the arrival of an open to
/// the send of its acknowledgement, one line each ("open 7 acknowledged after 20.412 ms"), and a
/// line for each open left unanswered ("open 8 not answered").
class AckDelayLog {
public:
    using Clock = std::chrono::steady_clock;
    using Line = std::function<void(const std::string&)>;

    explicit AckDelayLog(Line line) : m_line(std::move(line)) {}

    /// The opens of one received chunk, which arrived at the given time.
    void Received(const std::vector<OpenEvent>& opens, Clock::time_point at);
    /// The acknowledgement of open has just been sent.
    void Answered(std::uint64_t open, Clock::time_point at);
    /// The line went away: the waiting opens will not be answered.
    void Clear() { m_arrived.clear(); }

    /// Sends frames through send and logs the delay of each acknowledgement among them; answered
    /// holds the open numbers of the acknowledgements in frame order (as BoardSim::TakeDue gives them).
    void SendAll(const std::vector<lockproto::Bytes>& frames, const std::vector<std::uint64_t>& answered,
                 const std::function<bool(const lockproto::Bytes&)>& send);

    /// "20.412": µs as ms with three decimals.
    static std::string Milliseconds(std::int64_t us);

private:
    Line m_line;
    std::unordered_map<std::uint64_t, Clock::time_point> m_arrived;
};

}  // namespace locksim
