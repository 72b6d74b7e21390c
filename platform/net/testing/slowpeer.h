#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "socketutil.h"

namespace platform::testing {

/// A TCP connection to 127.0.0.1:port whose receive window is small, so the other side's socket
/// fills at once while this peer reads nothing; invalid on failure.
UniqueFd ConnectSlowPeer(int port);

/// Makes a listening socket hand out connections with the same small window.
void UseSmallWindow(int fd);

/// Reads from fd until want bytes came, the peer closed, or nothing came for quiet.
std::string ReadAtLeast(int fd, std::size_t want, std::chrono::milliseconds quiet = std::chrono::seconds(5));

}  // namespace platform::testing
