#include "configboardsim.h"

#include "boardlog.h"

#include <cstdio>

namespace locksim {

std::string DescribeStep(const ConfigStep& step) {
    const char* what = step.kind == ConfigStep::Kind::Received    ? "recv: "
                       : step.kind == ConfigStep::Kind::Discarded ? "discarded: "
                                                                  : "send: ";
    return what + HexBytes(step.bytes.data(), step.bytes.size());
}

std::string DebugText(std::uint8_t boardType, SimTime now) {
    char text[80];
    std::snprintf(text, sizeof text, "debug: board type %u, uptime %lld s\r\n", static_cast<unsigned>(boardType),
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(now).count()));
    return text;
}

std::vector<ConfigStep> ConfigBoardSim::Receive(const std::uint8_t* bytes, std::size_t count, SimTime now) {
    return Handle(m_splitter.Push(bytes, count, now), now);
}

std::vector<ConfigStep> ConfigBoardSim::ReceiveReport(const std::uint8_t* bytes, std::size_t count, SimTime now) {
    return Handle(m_splitter.PushReport(bytes, count, now), now);
}

std::vector<ConfigStep> ConfigBoardSim::Handle(std::vector<ConfigSplitter::Piece> pieces, SimTime now) {
    std::vector<ConfigStep> steps;
    for (auto& piece : pieces) {
        switch (piece.kind) {
        case ConfigSplitter::Kind::Dropped:
            steps.push_back({ConfigStep::Kind::Discarded, std::move(piece.bytes)});
            break;
        case ConfigSplitter::Kind::DebugOn:
            steps.push_back({ConfigStep::Kind::Received, std::move(piece.bytes)});
            // Asking again while it is on changes nothing.
            if (!m_nextDebug)
                m_nextDebug = now;
            break;
        case ConfigSplitter::Kind::Frame: {
            auto answer = bolvane::AnswerConfigFrame(piece.bytes.data(), piece.bytes.size(), m_parameters);
            steps.push_back({ConfigStep::Kind::Received, std::move(piece.bytes)});
            if (answer)
                steps.push_back({ConfigStep::Kind::Sent, std::move(*answer)});
            break;
        }
        }
    }
    return steps;
}

std::vector<ConfigStep> ConfigBoardSim::TakeDue(SimTime now) {
    if (!m_nextDebug || *m_nextDebug > now)
        return {};
    const std::string text = DebugText(m_parameters.boardType, now);
    *m_nextDebug += kDebugPeriod;
    // A late call sends one line, not the ones it missed.
    if (*m_nextDebug <= now)
        m_nextDebug = now + kDebugPeriod;
    return {{ConfigStep::Kind::Sent, lockproto::Bytes(text.begin(), text.end())}};
}

void ConfigBoardSim::Disconnect() {
    m_splitter.Reset();
    m_nextDebug.reset();
}

}  // namespace locksim
