#pragma once

#include <string>

#include "ping.h"

/// The line the network page shows for one ping of address: "time<1ms" up to 1 ms, the reply
/// time below 500 ms, else (and for no reply) the time-out line.
std::string PingReplyLine(const std::string& address, const platform::PingResult& result);
