#pragma once

#include "boardside.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace locksim {

struct ConfigBoardOptions {
    std::string port;       // serial line: the device or pty slave to open
    int baud = 9600;        // serial line only; a pty ignores it
    std::string hidDir;     // HID: the directory the device node is served in
    std::string sysfsRoot;  // HID: where the matching sysfs entry goes; empty for none
    std::uint8_t boardType = 1;
    bool failSaves = false;                 // every set is answered with a failure status
    std::chrono::milliseconds duration{0};  // 0 runs until stop is signalled
    bool quiet = false;
};

/// What the board starts with: the type asked for, nothing stored yet.
bolvane::BoardParameters InitialParameters(const ConfigBoardOptions& options);

}  // namespace locksim
