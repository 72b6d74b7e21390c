#pragma once

#include "lockframe.h"
#include "serialline.h"
#include "socketutil.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace locksim {

struct SerialBoardOptions {
    std::string port;
    int baud = 9600;
    lockproto::FrameHeader header{'L', 'O', 'C', 'K'};
    std::string id = "SIM00001";
    std::uint8_t address = 0;
    std::optional<std::chrono::milliseconds> heartbeat;  // none: the board speaks only when spoken to
    std::chrono::milliseconds ackDelay{50};
    std::chrono::milliseconds ackJitter{0};
    double ackRatio = 1.0;
    std::uint64_t dropEvery = 0;
    std::chrono::milliseconds duration{0};  // 0 runs until stop is signalled
    bool quiet = false;
};

/// Runs one board on the serial line until the duration is over or stop is signalled. When the
/// other side goes away it reopens the port every 200 ms. Returns the exit code: 0 when done,
/// 2 when the port cannot be opened or set up at the start, 1 when polling fails.
int RunSerialBoard(const SerialBoardOptions& options, const platform::WakeEvent& stop);

}  // namespace locksim
