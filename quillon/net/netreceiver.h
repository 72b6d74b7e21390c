#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include <sys/types.h>

#include "outgoing.h"

namespace platform {
class Delivery;
class WakeEvent;
}  // namespace platform

/// The thread of a network transport: it waits for its socket, reads a chunk with the
/// transport's read step into its buffer and hands it to the owner, waiting until the owner has
/// handled it (so the buffer needs no lock). When the read step reports the end of the socket it
/// posts the closed notice and ends. Stop ends it from any state without waiting on a timer.
///
/// It also writes the transport's outgoing queue whenever sends wait there and the socket can
/// take more, so the owner hands its bytes over and never waits for the peer.
class NetReceiver {
public:
    /// Reads into buffer: > 0 bytes read, 0 the socket ended, < 0 with errno (EAGAIN: nothing yet).
    using ReadStep = std::function<ssize_t(std::uint8_t* buffer, std::size_t capacity)>;
    /// A chunk, run on the owner's thread while the receive thread waits.
    using DataHandler = std::function<void(const std::uint8_t* bytes, std::size_t count)>;
    /// The socket ended (peer close, reset, error); posted to the owner's thread.
    using ClosedHandler = std::function<void()>;

    explicit NetReceiver(std::size_t bufferSize);
    ~NetReceiver();
    NetReceiver(const NetReceiver&) = delete;
    NetReceiver& operator=(const NetReceiver&) = delete;

    /// Starts the thread on fd; false when it cannot be started.
    bool Start(int fd, platform::Delivery* owner, ReadStep read, DataHandler onData, ClosedHandler onClosed);
    /// Writes out through write (before Start); the queue stays the transport's.
    void SetOutgoing(platform::OutgoingQueue* out, platform::OutgoingQueue::WriteStep write);
    /// Sends wait in the outgoing queue: write them once the socket takes more.
    void Kick();
    /// Ends the thread (releasing it from a hand-over in progress) and joins it; the owner's
    /// deliveries not yet run are dropped.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

private:
    void Loop(int fd);

    std::size_t m_bufferSize;
    std::unique_ptr<platform::WakeEvent> m_stop;
    std::unique_ptr<platform::WakeEvent> m_kick;
    platform::OutgoingQueue* m_out = nullptr;
    platform::OutgoingQueue::WriteStep m_write;
    platform::Delivery* m_owner = nullptr;
    ReadStep m_read;
    DataHandler m_onData;
    ClosedHandler m_onClosed;
    std::thread m_thread;
};
