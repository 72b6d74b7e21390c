#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <QString>
#include <QWidget>

#include "console.h"
#include "tcpserver.h"

class QTimer;

namespace uikit {
class HandOver;
}

namespace Ui {
class CServerDlg;
}

/// The server page: a TCP server on a local port that accepts any number of clients, shows what
/// they send, logs connections, disconnections, errors and receptions; its console sends to the
/// client picked in its client list. The server's events reach the page in the order they
/// happened and are handled on the window thread, so the client list changes in one place only.
class CServerDlg : public QWidget, private quillon::ConsoleTransport {
    Q_OBJECT
public:
    static constexpr int kContinuousTimer = quillon::Console::ContinuousTimer(0);
    static constexpr int kMaxLogLines = 200;
    static constexpr int kLogBatchMs = 50;
    /// The server's events are taken at most once in this time: a busy server wakes the window
    /// once a frame, not once a reception.
    static constexpr int kEventBatchMs = 16;

    explicit CServerDlg(QWidget* parent = nullptr);
    ~CServerDlg() override;

    // Control handlers, public so tests drive them as the page does.
    void OnStartStop();

    /// The client at a position of the client list; null outside it.
    ClientPtr ClientAt(int position) const;
    /// Sends to the client picked in the list (as a multi-send row does); -1 without one, 0 when
    /// the send failed.
    qint64 SendToSelected(const std::uint8_t* bytes, std::size_t count);

    bool IsRunning() const { return m_running; }
    CTCPServer* Server() const { return m_server.get(); }
    quillon::DataArea* Area() const { return m_console->Area(0); }
    uikit::NumberedTimers* Timers() const { return m_console->Timers(); }
    quillon::SendFile* File() const { return m_console->File(); }
    /// The record log as logged, CR LF line ends, including entries not yet shown.
    QString LogText() const { return m_logText; }
    std::size_t ClientCount() const { return m_clients.size(); }
    /// Server events handed over but not yet handled by the page.
    std::size_t PendingEvents() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ServerEvent {
        enum class Kind { Connected, Disconnected, Received, ClientError, ServerError } kind;
        ClientPtr client;
        int code = 0;           // the error, or for a reception the start of its bytes in the batch's
        std::size_t count = 0;  // bytes received
    };
    /// Events in the order they happened, with the bytes of their receptions one after another.
    struct EventBatch {
        std::vector<ServerEvent> events;
        std::vector<std::uint8_t> bytes;
    };

    // The console's transport: the client picked when a send command starts, for the whole
    // command (a file send included); a multi-send row goes to the client picked at the time.
    bool BeginSend() override;
    void EndSend() override { m_commandTarget = nullptr; }
    bool Send(const std::uint8_t* bytes, std::size_t count, Written written) override;
    qint64 SendTo(const ClientPtr& client, const std::uint8_t* bytes, std::size_t count);

    void Queue(ServerEvent event, const std::uint8_t* bytes = nullptr);
    void ArmEvents();
    void HandleEvents();
    void Handle(const ServerEvent& event, const std::uint8_t* bytes);
    void StartUp();
    void Log(const QString& entry);
    void FlushLog();
    void ClearLog();
    void RebuildClientList();
    void StopAction();
    void OnConnected(const ClientPtr& client);
    void OnDisconnected(const ClientPtr& client);
    void OnReceived(const ClientPtr& client, const std::uint8_t* bytes, std::size_t count);
    const QString& PeerText(const ClientPtr& client);
    void OnClientError(const ClientPtr& client, int code);
    void OnServerError(int code);

    std::unique_ptr<Ui::CServerDlg> m_ui;
    uikit::HandOver* m_handOver;
    std::unique_ptr<CTCPServer> m_server;
    std::unique_ptr<quillon::Console> m_console;
    std::vector<ClientPtr> m_clients;  // in connection order, as the list control shows them
    ClientPtr m_commandTarget;         // the client of the send command under way

    mutable std::mutex m_eventsMutex;
    EventBatch m_events;          // from the server's loop, under m_eventsMutex
    bool m_eventsArmed = false;   // under m_eventsMutex: the window was told, or its tick runs
    EventBatch m_taken;           // window thread: the batch being handled (kept for its capacity)
    std::size_t m_takenAt = 0;    // its first event not handled yet
    QTimer* m_eventTimer;
    std::unordered_map<const CTCPCustom*, QString> m_peers;  // "address:port" of the listed clients

    QString m_logText;
    QString m_logPending;
    bool m_logReplace = false;
    int m_logLines = 1;
    QTimer* m_logTimer;

    bool m_running = false;
    bool m_showIp = false;
};
