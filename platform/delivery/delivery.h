#pragma once

#include <functional>

namespace platform {

/// How a transport's worker thread hands work to its owner (a window thread): Deliver blocks
/// until the owner has run the call, as a sent window message does. Interrupt refuses new calls
/// and releases a blocked Deliver, so the owner can wait for the worker to end without deadlock;
/// Resume accepts calls again.
class Delivery {
public:
    virtual ~Delivery() = default;
    /// Runs call on the owner's thread and waits for it; false when refused (the call did not run).
    virtual bool Deliver(const std::function<void()>& call) = 0;
    /// Queues call for the owner's thread and returns at once; dropped when refused or interrupted.
    virtual void Post(const std::function<void()>& call) = 0;
    virtual void Interrupt() = 0;
    virtual void Resume() = 0;
};

}  // namespace platform
