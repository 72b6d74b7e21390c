#pragma once

#include "lockframe.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace locksim {

/// Simulated time: milliseconds since an arbitrary start, never going backwards.
using SimTime = std::chrono::milliseconds;

constexpr int kChannelCount = 24;
// A real latch reports open until the door is shut; the simulator assumes that happens 5 s later.
constexpr SimTime kOpenHold{5000};
constexpr std::uint8_t kLockClosed = 0x00;
constexpr std::uint8_t kLockOpen = 0x01;
constexpr std::uint8_t kResultDone = 0x00;

struct BoardConfig {
    lockproto::FrameHeader header{'L', 'O', 'C', 'K'};
    std::uint8_t address = 0;
    std::string deviceId = "SIM00001";  // sent as is; MakeDeviceId gives the usual 8 bytes
    bool registers = true;  // a 4G board registers on every connection; one on a serial line never does
    std::optional<SimTime> heartbeat = SimTime(10000);  // none: the board speaks only when spoken to
    SimTime ackDelay{50};
    double ackRatio = 1.0;
};

/// The 8-byte device id of board number (1-based) out of count: prefix, then the zero-padded number.
/// The number is as wide as the remaining bytes, but at least as wide as count; the prefix is cut
/// from the right to make room, so ids stay unique.
std::string MakeDeviceId(std::string_view prefix, int number, int count);

/// True when open k (0-based) is acknowledged under ratio: floor((k+1)*ratio) > floor(k*ratio).
bool ShouldAcknowledge(std::uint64_t k, double ratio);

/// One lock board's protocol behaviour: bytes in, bytes out, time passed in, no I/O.
class BoardSim {
public:
    explicit BoardSim(BoardConfig config);

    /// Registration (when it registers) and first heartbeat (when it beats) for a fresh connection
    /// or line; later heartbeats come from TakeDue.
    std::vector<lockproto::Bytes> Connect(SimTime now);

    /// Drops answers not sent yet and stops heartbeats until the next Connect.
    void Disconnect();

    /// Immediate answers to the frames of one received chunk; delayed ones come from TakeDue.
    std::vector<lockproto::Bytes> Receive(const std::uint8_t* chunk, std::size_t count, SimTime now);

    /// Heartbeats and delayed acknowledgements due by now, in time order.
    std::vector<lockproto::Bytes> TakeDue(SimTime now);

    /// When TakeDue next has something; empty while nothing is scheduled.
    std::optional<SimTime> NextDue() const;

    /// kLockOpen when the channel was opened less than kOpenHold before now, else kLockClosed.
    std::uint8_t LockState(std::uint8_t channel, SimTime now) const;

private:
    struct PendingAck {
        SimTime due;
        std::uint8_t channel;
    };

    lockproto::Bytes Frame(std::uint8_t command, const lockproto::Bytes& data) const;
    void Answer(std::uint8_t command, const std::uint8_t* data, std::size_t n, SimTime now,
                std::vector<lockproto::Bytes>& out);

    BoardConfig m_config;
    std::uint64_t m_opens = 0;
    // Due times only grow: now never goes back and the delay is fixed.
    std::deque<PendingAck> m_pendingAcks;
    std::optional<SimTime> m_nextHeartbeat;
    std::array<std::optional<SimTime>, 256> m_openedAt{};
};

}  // namespace locksim
