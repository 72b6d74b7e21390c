#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "tcpserver.h"

class CMoreSendDialog;
class QTimer;

namespace quillon {
class DataArea;
class DataAreaSentLine;
class FrameBreakSwitch;
class SendFile;
}  // namespace quillon

namespace uikit {
class HandOver;
class NumberedTimers;
}  // namespace uikit

namespace Ui {
class CServerDlg;
}

/// The server page: a TCP server on a local port that accepts any number of clients, shows what
/// they send, logs connections, disconnections, errors and receptions, and sends to the client
/// picked in its client list. The server's events reach the page in the order they happened and
/// are handled on the window thread, so the client list changes in one place only.
class CServerDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContinuousTimer = 1;
    static constexpr int kStatusTimer = 2;
    static constexpr int kStatusPeriodMs = 100;
    static constexpr int kMaxLogLines = 200;
    static constexpr int kLogBatchMs = 50;

    explicit CServerDlg(QWidget* parent = nullptr);
    ~CServerDlg() override;

    // Control handlers, public so tests drive them as the page does.
    void OnStartStop();
    void OnSend();
    void OnTimer(int id);
    void OnResetCounters();

    /// The client at a position of the client list; null outside it.
    ClientPtr ClientAt(int position) const;
    /// The multi-send window's send operation: to the client picked in the list; -1 without
    /// clients, 0 when the send failed.
    qint64 SendToSelected(const std::uint8_t* bytes, std::size_t count);

    bool IsRunning() const { return m_running; }
    CTCPServer* Server() const { return m_server.get(); }
    quillon::DataArea* Area() const { return m_area; }
    uikit::NumberedTimers* Timers() const { return m_timers; }
    quillon::SendFile* File() const { return m_sendFile.get(); }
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
        QByteArray bytes;
        int code = 0;
    };

    void Queue(ServerEvent event);
    void HandleEvents();
    void StartUp();
    void Log(const QString& entry);
    void FlushLog();
    void ClearLog();
    void RebuildClientList();
    void StopAction();
    void OnConnected(const ClientPtr& client);
    void OnDisconnected(const ClientPtr& client);
    void OnReceived(const ClientPtr& client, const QByteArray& bytes);
    void OnClientError(const ClientPtr& client, int code);
    void OnServerError(int code);
    void OnMultiSend();

    std::unique_ptr<Ui::CServerDlg> m_ui;
    uikit::HandOver* m_handOver;
    uikit::NumberedTimers* m_timers;
    std::unique_ptr<CTCPServer> m_server;
    std::unique_ptr<quillon::DataAreaSentLine> m_sentLine;
    quillon::DataArea* m_area = nullptr;
    quillon::FrameBreakSwitch* m_frameBreak = nullptr;
    QPointer<CMoreSendDialog> m_moreSend;
    std::unique_ptr<quillon::SendFile> m_sendFile;
    std::vector<ClientPtr> m_clients;  // in connection order, as the list control shows them

    mutable std::mutex m_eventsMutex;
    std::deque<ServerEvent> m_events;  // from the server's loop, in the order they happened
    bool m_handlingPosted = false;

    QString m_logText;
    QString m_logPending;
    bool m_logReplace = false;
    int m_logLines = 1;
    QTimer* m_logTimer;

    bool m_running = false;
    bool m_showIp = false;
};
