#pragma once

#include <ctime>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "consolecore.h"
#include "lockframe.h"

class CSerialPort;
class CTCPSocket;
class TcpClientLink;

namespace uikit {
class BatchedHandOver;
class HandOver;
class LogView;
class NumberedTimers;
}  // namespace uikit

namespace Ui {
class CVarnelDlg;
}

/// The lock-board debugging console: one of a serial port, a TCP server for many boards or a TCP
/// client at a time, typed hexadecimal frames, the lock commands, and a time-stamped log.
class CVarnelDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kServerSlots = 500;
    static constexpr int kReceiveLines = 3000;
    static constexpr int kBurstTimer = 1;
    static constexpr int kHeartbeatTimer = 2;
    static constexpr int kConnectTimeoutMs = 10000;

    explicit CVarnelDlg(QWidget* parent = nullptr);
    ~CVarnelDlg() override;

    // Control and message handlers, public so tests can drive them as the window does.
    void OnSerialOpenClose();
    void OnServerStartStop();
    void OnClientConnect();
    void OnSend();
    void OnClearReceive();
    void OnClearSend();
    void OnLockCommand(int buttonId);
    void OnTimer(int id);
    void RebuildPortList();

    QString ReceiveText();
    const lockproto::FrameHeader& FrameHeader() const { return m_header; }
    CTCPSocket* Server() { return m_server.get(); }
    const ketterly::DeviceTable& Devices() const { return m_devices; }
    bool SerialOpen() const { return m_serialOpen; }
    bool ServerRunning() const { return m_serverRunning; }
    bool ClientConnected() const { return m_clientConnected; }

private:
    void LoadFrameHeader();
    void OnSerialBytes(const std::uint8_t* bytes, std::size_t count, int portNumber);
    void OnServerNotification(int kind, const char* buffer, int length);
    void OnServerBatch();
    void OnLinkNotification(const char* buffer, int length);
    /// answered: the command the server's loop thread replied to, if any.
    void OnDataNotification(const char* buffer, int length, std::optional<lockproto::LockCommand> answered);
    void OnClientData(const std::uint8_t* bytes, std::size_t count);
    void RebuildClientList();
    void StopServer();
    void ShowBurst(const lockproto::Bytes& burst);
    /// A data line stamped with at (when given), else with now.
    void AppendDataLine(const QString& tag, const std::uint8_t* bytes, std::size_t count, const timespec* at = nullptr);
    void AppendLine(const QString& text);
    void ShowCounts();
    void CountsChanged();
    void SetTransportControls();

    std::unique_ptr<Ui::CVarnelDlg> m_ui;
    uikit::LogView* m_log;
    uikit::NumberedTimers* m_timers;
    uikit::HandOver* m_serialHandOver;
    uikit::BatchedHandOver* m_serverQueue;  // the server's notifications, a batch at a time
    uikit::HandOver* m_clientHandOver;

    bool m_serialOpen = false;
    bool m_serverRunning = false;
    bool m_clientConnected = false;
    long long m_sentCount = 0;
    long long m_receivedCount = 0;
    bool m_outputWarningShown = false;
    bool m_countsDirty = false;
    bool m_clientListDirty = false;
    // Slots this window closed, until a board connects there again: what the server read from
    // them before the close may still be queued and is not shown.
    std::vector<bool> m_closedHere = std::vector<bool>(kServerSlots);
    lockproto::FrameHeader m_header{0, 0, 0, 0};
    std::vector<std::string> m_portPaths;  // beside the entries of the port list

    ketterly::StampClock m_stampClock;
    ketterly::SerialBurst m_burst;
    ketterly::DeviceTable m_devices{kServerSlots};
    std::unique_ptr<CSerialPort> m_serial;
    std::unique_ptr<CTCPSocket> m_server;
    std::unique_ptr<TcpClientLink> m_client;
};
