#pragma once

#include "boardside.h"
#include "boardsim.h"
#include "configsplitter.h"
#include "lockframe.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace locksim {

/// Debug text comes this often once the tool has asked for it.
constexpr SimTime kDebugPeriod{1000};

/// One thing the configuration board did, in the order it did it.
struct ConfigStep {
    enum class Kind {
        Received,   // a configuration frame or the debug command
        Discarded,  // bytes that were neither
        Sent,       // an answer frame or a piece of debug text
    };
    Kind kind;
    lockproto::Bytes bytes;
    bool operator==(const ConfigStep&) const = default;
};

/// The log text of a step: "recv: A5 04 C0 61", "discarded: 00 FF", "send: A5 06 C0 00 01 62".
std::string DescribeStep(const ConfigStep& step);

/// The debug line the board sends at now: "debug: board type T, uptime S s" and CR LF.
std::string DebugText(std::uint8_t boardType, SimTime now);

/// The configuration board's behaviour: bytes in, steps out, time passed in, no I/O. It answers
/// every frame through the board side of the configuration protocol and, once it has received
/// "DEBUG_ON", sends a debug line right away and then every kDebugPeriod.
class ConfigBoardSim {
public:
    explicit ConfigBoardSim(bolvane::BoardParameters parameters) : m_parameters(std::move(parameters)) {}

    /// What the board does with bytes from a serial line.
    std::vector<ConfigStep> Receive(const std::uint8_t* bytes, std::size_t count, SimTime now);

    /// What the board does with the frame area (bytes 1-64) of one HID output report.
    std::vector<ConfigStep> ReceiveReport(const std::uint8_t* bytes, std::size_t count, SimTime now);

    /// Debug text due by now, at most one line however late the call comes.
    std::vector<ConfigStep> TakeDue(SimTime now);

    /// When TakeDue next has something; empty while debug text is off.
    std::optional<SimTime> NextDue() const { return m_nextDebug; }

    /// The line went away: forgets a partial frame and stops debug text, keeps the parameters.
    void Disconnect();

    const bolvane::BoardParameters& Parameters() const { return m_parameters; }

private:
    std::vector<ConfigStep> Handle(std::vector<ConfigSplitter::Piece> pieces, SimTime now);

    bolvane::BoardParameters m_parameters;
    ConfigSplitter m_splitter;
    std::optional<SimTime> m_nextDebug;
};

}  // namespace locksim
