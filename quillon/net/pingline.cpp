#include "pingline.h"

#include <cstdio>

std::string PingReplyLine(const std::string& address, const platform::PingResult& result) {
    if (!result.replied || result.timeMs >= 500)
        return "\r\nRequest timed out.\r\n";
    char line[128];
    if (result.timeMs <= 1)
        std::snprintf(line, sizeof line, "\r\nReply from %s : bytes32 time<1ms TTL=%02d.\r\n", address.c_str(),
                      result.ttl);
    else
        std::snprintf(line, sizeof line, "\r\nReply from %s : bytes32 time=%ums TTL=%02d.\r\n", address.c_str(),
                      result.timeMs, result.ttl);
    return line;
}
