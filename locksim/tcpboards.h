#pragma once

#include "lockframe.h"
#include "socketutil.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace locksim {

struct TcpBoardsOptions {
    std::string host;
    std::uint16_t port = 0;
    int boards = 1;
    lockproto::FrameHeader header{'L', 'O', 'C', 'K'};
    std::string idPrefix = "SIM";
    std::uint8_t address = 0;
    std::chrono::milliseconds heartbeat{10000};
    std::chrono::milliseconds ackDelay{50};
    std::chrono::milliseconds ackJitter{0};
    double ackRatio = 1.0;
    std::uint64_t dropEvery = 0;
    std::chrono::milliseconds duration{0};  // 0 runs until stop is signalled
    bool quiet = false;
};

/// Runs 4G boards against the TCP server until the duration is over or stop is signalled.
/// Returns the exit code: 0 when done, 2 when the host does not resolve, 1 when polling fails.
int RunTcpBoards(const TcpBoardsOptions& options, const platform::WakeEvent& stop);

}  // namespace locksim
