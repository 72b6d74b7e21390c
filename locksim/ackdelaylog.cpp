#include "ackdelaylog.h"

#include <cstdio>

namespace locksim {

std::string AckDelayLog::Milliseconds(std::int64_t us) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(us / 1000),
                  static_cast<long long>(us % 1000));
    return text;
}

void AckDelayLog::Received(const std::vector<OpenEvent>& opens, Clock::time_point at) {
    for (const auto& open : opens) {
        if (open.answered)
            m_arrived[open.open] = at;
        else
            m_line("open " + std::to_string(open.open) + " not answered");
    }
}

void AckDelayLog::Answered(std::uint64_t open, Clock::time_point at) {
    const auto arrived = m_arrived.find(open);
    if (arrived == m_arrived.end())
        return;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(at - arrived->second).count();
    m_arrived.erase(arrived);
    m_line("open " + std::to_string(open) + " acknowledged after " + Milliseconds(us) + " ms");
}

void AckDelayLog::SendAll(const std::vector<lockproto::Bytes>& frames, const std::vector<std::uint64_t>& answered,
                          const std::function<bool(const lockproto::Bytes&)>& send) {
    auto next = answered.begin();
    for (const auto& frame : frames) {
        if (!send(frame))
            return;
        if (frame[6] == static_cast<std::uint8_t>(lockproto::LockCommand::OpenLock) && next != answered.end())
            Answered(*next++, Clock::now());
    }
}

}  // namespace locksim
