#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "socketutil.h"

namespace platform {
class Reactor;
}

class CTCPServer;

/// One connection the server accepted. Its socket is read on the server's loop thread and
/// written by the page; it is closed once, on the loop thread or after the loop has ended.
class CTCPCustom {
public:
    CTCPCustom(CTCPServer* server, platform::UniqueFd socket, std::string address, int port);
    virtual ~CTCPCustom();

    CTCPServer* Server() const { return m_server; }
    /// The client's IPv4 address as dotted text.
    const std::string& Address() const { return m_address; }
    int Port() const { return m_port; }
    bool IsOpen() const;

private:
    friend class CTCPServer;
    /// True for the first caller only: the end of a client is reported once.
    bool MarkEnded() { return !m_ended.exchange(true); }

    CTCPServer* m_server;
    std::string m_address;
    int m_port;
    int m_fd;                    // kept for the loop's bookkeeping after the socket closed
    mutable std::mutex m_mutex;  // a send and the close never overlap
    platform::UniqueFd m_socket;
    std::atomic<bool> m_ended{false};
};

using ClientPtr = std::shared_ptr<CTCPCustom>;

/// The server page's TCP server: one loop thread serves the listening socket and every client,
/// however many. The callbacks run on the loop thread (or, for a send error, on the sender's)
/// one at a time, in the order of what happened.
class CTCPServer {
public:
    static constexpr int kBacklog = 8;
    static constexpr std::size_t kReceiveSize = 1024;
    /// How long a send waits for a client that takes nothing before it fails.
    static constexpr int kSendStallMs = 5000;

    struct Callbacks {
        std::function<void(const ClientPtr& client)> connected;
        std::function<void(const ClientPtr& client)> disconnected;
        std::function<void(const ClientPtr& client, const std::uint8_t* bytes, std::size_t count)> received;
        std::function<void(const ClientPtr& client, int code)> clientError;
        std::function<void(CTCPServer* server, int code)> serverError;
    };

    CTCPServer();
    virtual ~CTCPServer();
    CTCPServer(const CTCPServer&) = delete;
    CTCPServer& operator=(const CTCPServer&) = delete;

    void SetPort(std::uint16_t port) { m_port = port; }
    std::uint16_t Port() const { return m_port; }
    void SetCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }

    /// 1 started, -3 when binding or listening fails, -1 when the loop cannot be started.
    int StartServer();
    /// Ends the loop, closes the listening socket and every client (each reported as
    /// disconnected, in connection order); 1.
    int StopServer();
    /// True when all bytes went out (or count <= 0); false after a send error, which reports the
    /// client's error and its disconnection and closes it.
    bool SendToClient(const ClientPtr& client, int count, const std::uint8_t* bytes);

    bool IsRunning() const { return m_reactor != nullptr; }
    /// The port actually listened on (useful after port 0); -1 when stopped.
    int ListeningPort() const;
    /// The listening socket, for tests that break it; -1 when stopped.
    int ListeningSocket() const { return m_listener.Get(); }
    std::size_t ClientCount() const;
    int LastError() const { return m_lastError; }

private:
    void OnListener(std::uint32_t ready);
    void OnClient(const ClientPtr& client);
    void EndClient(const ClientPtr& client, int errorCode);
    void CloseClient(const ClientPtr& client);
    void CloseListener();

    std::uint16_t m_port = 0;
    Callbacks m_callbacks;
    std::unique_ptr<platform::Reactor> m_reactor;
    platform::UniqueFd m_listener;
    mutable std::mutex m_clientsMutex;
    std::list<ClientPtr> m_clients;  // in connection order
    int m_lastError = 0;
};
