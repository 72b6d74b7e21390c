#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "outgoing.h"
#include "socketutil.h"

namespace platform {
class Delivery;
class Reactor;
}

class CTCPServer;

/// One connection the server accepted. Its socket is read on the server's loop thread; what the
/// page sends waits in its bounded queue, written at once when the socket has room and otherwise
/// by the loop thread as the client takes it. It is closed once, on the loop thread or after the
/// loop has ended.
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
    platform::OutgoingQueue m_out;
    bool m_watchingWrites = false;  // under m_mutex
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
    /// Bytes of one client taken to send that it has not taken yet; a send beyond it is refused.
    static constexpr std::size_t kSendLimit = platform::OutgoingQueue::kDefaultLimit;
    using SendReport = platform::OutgoingQueue::Report;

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
    /// The thread that sends (the page's): reports of sends that went out later are run there.
    void SetSendOwner(platform::Delivery* owner) { m_sendOwner = owner; }

    /// 1 started, -3 when binding or listening fails, -1 when the loop cannot be started.
    int StartServer();
    /// Ends the loop, closes the listening socket and every client (each reported as
    /// disconnected, in connection order); 1.
    int StopServer();
    /// Takes the bytes to send to the client, whole: true when taken (or count <= 0). False when
    /// the client has gone, when its queue has no room (a slow client stays), or after a send
    /// error, which reports the client's error (the socket's own) and its disconnection and
    /// closes it. report runs on the send owner's thread once the bytes went out or failed, at
    /// once when the socket took them at once.
    bool SendToClient(const ClientPtr& client, int count, const std::uint8_t* bytes, SendReport report = {});

    bool IsRunning() const { return m_reactor != nullptr; }
    /// The port actually listened on (useful after port 0); -1 when stopped.
    int ListeningPort() const;
    /// The listening socket, for tests that break it; -1 when stopped.
    int ListeningSocket() const { return m_listener.Get(); }
    std::size_t ClientCount() const;
    int LastError() const { return m_lastError; }

private:
    void OnListener(std::uint32_t ready);
    void OnClient(const ClientPtr& client, std::uint32_t ready);
    /// Writes what waits for the client; on the loop thread.
    void WriteWaiting(const ClientPtr& client);
    /// Has the loop watch the client for room while sends wait; the caller holds its lock.
    void WatchWritesLocked(const ClientPtr& client, bool on);
    void EndClient(const ClientPtr& client, int errorCode);
    void CloseClient(const ClientPtr& client);
    void CloseListener();

    std::uint16_t m_port = 0;
    Callbacks m_callbacks;
    platform::Delivery* m_sendOwner = nullptr;
    std::unique_ptr<platform::Reactor> m_reactor;
    platform::UniqueFd m_listener;
    mutable std::mutex m_clientsMutex;
    std::list<ClientPtr> m_clients;  // in connection order
    int m_lastError = 0;
};
