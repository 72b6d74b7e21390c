#pragma once

#include <cstddef>
#include <cstdint>

/// Where a page sends copies of its own traffic: a pseudo monitor window takes them as rows
/// ("O"/"C" state changes, "S" sent bytes, "R" received bytes). Calls happen on the window thread
/// and the bytes need only live for the call.
class MonitorSink {
public:
    virtual ~MonitorSink() = default;
    /// The area's transport was opened (true) or closed (false).
    virtual void MonitorState(bool opened) = 0;
    virtual void MonitorSent(const std::uint8_t* bytes, std::size_t count) = 0;
    virtual void MonitorReceived(const std::uint8_t* bytes, std::size_t count) = 0;
};
