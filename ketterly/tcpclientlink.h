#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "outgoing.h"
#include "socketutil.h"

namespace platform {
class Delivery;
}

/// The console's TCP client: one connection to a server and its thread, which hands every chunk
/// received to the owner's thread and writes what waits to be sent as the server takes it, so a
/// send never waits for the server.
class TcpClientLink {
public:
    using ChunkHandler = std::function<void(const std::uint8_t* bytes, std::size_t count)>;
    static constexpr std::size_t kReceiveSize = 2048;

    explicit TcpClientLink(platform::Delivery* owner);
    ~TcpClientLink();

    /// Connects to a dotted IPv4 address (no host names) and waits for the result, calling
    /// whileWaiting now and then so the window stays painted; errno-style code in error.
    bool Connect(const std::string& address, std::uint16_t port, int timeoutMs,
                 const std::function<void()>& whileWaiting, int& error);
    /// Starts the receive thread; it ends by itself, without spinning, when the server closes.
    bool Start(ChunkHandler onChunk);
    /// Takes the bytes to send, whole; false when not connected, when the bytes waiting for the
    /// server leave no room for them or the connection failed.
    bool Send(const std::uint8_t* bytes, std::size_t count);
    std::size_t WaitingBytes() const { return m_out.WaitingBytes(); }
    void Disconnect();
    bool IsConnected() const { return m_fd.Valid(); }

private:
    void ReceiveLoop();

    platform::Delivery* m_owner;
    platform::UniqueFd m_fd;
    platform::OutgoingQueue m_out;
    std::unique_ptr<platform::WakeEvent> m_wake;
    std::unique_ptr<platform::WakeEvent> m_kick;  // sends wait: write them as the socket takes them
    std::thread m_thread;
    ChunkHandler m_onChunk;
};
