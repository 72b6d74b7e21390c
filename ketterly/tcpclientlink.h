#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "socketutil.h"

namespace platform {
class Delivery;
}

/// The console's TCP client: one connection to a server and its receive thread, which hands
/// every chunk to the owner's thread.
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
    bool Send(const std::uint8_t* bytes, std::size_t count);
    void Disconnect();
    bool IsConnected() const { return m_fd.Valid(); }

private:
    void ReceiveLoop();

    platform::Delivery* m_owner;
    platform::UniqueFd m_fd;
    std::unique_ptr<platform::WakeEvent> m_wake;
    std::thread m_thread;
    ChunkHandler m_onChunk;
};
