#pragma once

#include <string>

#include "lockframe.h"
#include "tcpsocket.h"

// Notification buffers exactly as the server hands them to its owner.
inline std::string LinkNotification(char kind, int slot = 0, const std::string& address = "127.  0.  0.  1") {
    char number[8];
    std::snprintf(number, sizeof number, "%3d", slot);
    std::string n(1, 'S');
    n.append(address).append(1, kind).append(number).append(2, '\0');
    return n;
}

inline std::string DataNotification(const lockproto::Bytes& bytes, int slot = 0,
                                    const std::string& address = "127.  0.  0.  1") {
    char number[8];
    std::snprintf(number, sizeof number, "%3d", slot);
    std::string n(1, 'S');
    n.append(address).append(number).append(2, '\0').append(bytes.begin(), bytes.end());
    return n;
}
