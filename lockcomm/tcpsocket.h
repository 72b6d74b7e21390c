#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "outgoing.h"
#include "reactor.h"
#include "socketutil.h"

namespace platform {
class ReactorDriver;
}

/// TCP server for lock boards: numbered client slots, all served by one event loop (one
/// descriptor per board), link and data notifications handed to the owner through callbacks.
class CTCPSocket {
public:
    /// Where the boards are served.
    /// OwnThread: a loop thread of the socket's own; the callbacks run there and hand each
    /// notification over to the owner's thread, waiting until it has been handled.
    /// CallerEventLoop: the Qt event loop of the thread calling Start (the owner's window thread);
    /// the callbacks run on that thread, where a hand-over to it is a direct call. Start, Stop and
    /// DisconnectClient are then called on that thread only.
    enum class Serving { OwnThread, CallerEventLoop };

    /// Receives a notification buffer; it is valid only while the callback runs.
    using NotifyCallback = std::function<void(const char* buffer, int length, void* owner)>;

    static constexpr int kLinkNotificationSize = 22;
    static constexpr int kDataHeaderSize = 21;
    static constexpr int kReceiveSize = 512;
    static constexpr int kAddressOffset = 1;
    static constexpr int kAddressLength = 15;
    static constexpr int kMaxSlots = 999;  // the slot number is written in three columns

    explicit CTCPSocket(int slotCount, bool debugTraces = false);
    virtual ~CTCPSocket();
    CTCPSocket(const CTCPSocket&) = delete;
    CTCPSocket& operator=(const CTCPSocket&) = delete;

    bool Listen(int port);
    bool Start(NotifyCallback linkCallback, NotifyCallback dataCallback, void* owner,
               Serving serving = Serving::OwnThread);
    bool Stop();
    /// The owner's part after Stop: the socket may listen again.
    void ClearListening();
    /// Closes one client from the owner's side; no link notification.
    void DisconnectClient(int slot);
    /// Sends on the connection of a slot in use, without waiting for the board: what it does not
    /// take at once waits in the connection's bounded queue, written as it takes more. False when
    /// the slot is free, the queue has no room or the socket failed; the socket error (ENOBUFS
    /// for a full queue) goes to LastError.
    bool Send(int slot, const void* data, std::size_t size);

    bool IsInUse(int slot) const;
    std::string PeerAddress(int slot) const;
    int ConnectedCount() const;
    int SlotCount() const { return static_cast<int>(m_slots.size()); }
    int LastError() const { return m_lastError.load(); }
    int Port() const { return m_port.load(); }
    bool IsListening() const { return m_listening.load(); }
    bool IsRunning() const { return m_running.load(); }

private:
    struct Connection;
    struct Slot {
        std::shared_ptr<Connection> connection;
        bool inUse = false;
    };

    // Loop thread only.
    void OnAcceptable(int generation);
    void OnReadable(int generation, int slot, const std::shared_ptr<Connection>& connection);
    /// Writes what waits for a board; on the loop thread.
    void WriteWaiting(const std::shared_ptr<Connection>& connection);
    /// Has the loop watch a board for room while sends wait; the caller holds its send lock.
    void WatchWritesLocked(Connection& connection, bool on);
    /// Records in LastError how a send that waited failed.
    platform::OutgoingQueue::Report SendFailure();
    void ShedPendingConnection();
    void PauseAccepting();
    void ResumeAccepting(int generation);
    bool Current(int generation) const;

    bool Owns(int slot, const std::shared_ptr<Connection>& connection) const;
    bool ReleaseSlot(int slot, const std::shared_ptr<Connection>& connection);
    /// Frees a slot from the owner's side; the caller holds m_mutex.
    std::shared_ptr<Connection> DetachSlotLocked(int slot);
    void Notify(const NotifyCallback& callback, const char* buffer, int length);
    void BuildLinkNotification(char* out, const std::string& address, char kind, int slot) const;
    void Trace(const char* format, const std::string& address, int a, int b = -1) const;

    const bool m_debugTraces;
    std::atomic<int> m_lastError{0};
    std::atomic<int> m_port{-1};
    std::atomic<bool> m_listening{false};
    std::atomic<bool> m_running{false};
    std::atomic<int> m_generation{0};  // handlers of a loop left over from an earlier Start end

    platform::UniqueFd m_listenFd;
    int m_watchedListenFd = -1;       // the listener as the loop watches it (loop thread)
    platform::UniqueFd m_spareFd;     // given up to turn a board away when descriptors run out
    bool m_acceptPaused = false;      // loop thread
    bool m_outOfDescriptors = false;  // loop thread: said once per shortage

    NotifyCallback m_linkCallback;
    NotifyCallback m_dataCallback;
    void* m_owner = nullptr;

    mutable std::mutex m_mutex;  // taken before the reactor's own lock, never after
    std::vector<Slot> m_slots;
    int m_connectedCount = 0;
    std::shared_ptr<platform::Reactor> m_reactor;
    platform::ReactorDriver* m_driver = nullptr;  // CallerEventLoop: deletes itself on Release
    // Loops whose bounded wait in Stop ran out (inside a hand-over); they end once it returns.
    std::vector<std::shared_ptr<platform::Reactor>> m_retired;
};
