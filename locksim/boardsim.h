#pragma once

#include "lockframe.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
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
    SimTime ackJitter{0};  // each acknowledgement waits ackDelay plus or minus up to this, evenly drawn
    double ackRatio = 1.0;
    std::uint64_t dropEvery = 0;  // when not 0, open N, 2N, 3N ... (1-based) is never answered
    std::uint32_t seed = 1;       // of the jitter draws
};

/// What became of one open lock command the board took.
struct OpenEvent {
    std::uint64_t open;  // 1-based count of the opens the board took
    bool answered;
    SimTime delay;  // drawn for an answered one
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
    /// opens, when given, gets what became of each open lock command in the chunk.
    std::vector<lockproto::Bytes> Receive(const std::uint8_t* chunk, std::size_t count, SimTime now,
                                          std::vector<OpenEvent>* opens = nullptr);

    /// Heartbeats and delayed acknowledgements due by now, in time order. answered, when given,
    /// gets the open number of each acknowledgement, in the order of the frames.
    std::vector<lockproto::Bytes> TakeDue(SimTime now, std::vector<std::uint64_t>* answered = nullptr);

    /// When TakeDue next has something; empty while nothing is scheduled.
    std::optional<SimTime> NextDue() const;

    /// kLockOpen when the channel was opened less than kOpenHold before now, else kLockClosed.
    std::uint8_t LockState(std::uint8_t channel, SimTime now) const;

private:
    struct PendingAck {
        SimTime due;
        std::uint8_t channel;
        std::uint64_t open;
    };

    lockproto::Bytes Frame(std::uint8_t command, const lockproto::Bytes& data) const;
    void Answer(std::uint8_t command, const std::uint8_t* data, std::size_t n, SimTime now,
                std::vector<lockproto::Bytes>& out, std::vector<OpenEvent>* opens);
    SimTime DrawDelay();

    BoardConfig m_config;
    std::uint64_t m_opens = 0;
    // In due order; with jitter a later open may be due first.
    std::deque<PendingAck> m_pendingAcks;
    std::mt19937 m_random;
    std::optional<SimTime> m_nextHeartbeat;
    std::array<std::optional<SimTime>, 256> m_openedAt{};
};

}  // namespace locksim
