#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "ping.h"

class CMoreSendDialog;
class CPortMonitorDialog;
class CTcpClient;
class CUdpEndpoint;
class EventTask;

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
class CNetDlg;
}

/// The network page: a TCP client, a UDP endpoint and Ping towards one destination address, with
/// a receive area per protocol and one send area. Connecting runs on a task of its own, so a slow
/// connect never holds up the window. Its address, ports and send text are read at start and
/// stored when it is destroyed.
class CNetDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTcpContinuousTimer = 1;
    static constexpr int kUdpContinuousTimer = 2;
    static constexpr int kTcpStatusTimer = 3;
    static constexpr int kUdpStatusTimer = 4;
    static constexpr int kStatusPeriodMs = 100;
    static constexpr int kClosedIcon = 161;
    static constexpr int kOpenIcon = 163;
    static constexpr int kPingTimeoutMs = 1000;
    static constexpr int kPingPauseMs = 1000;

    /// Opens the socket each ping goes out on; null when none can be opened.
    using PingSocketOpener = std::function<std::unique_ptr<platform::PingSocket>()>;

    explicit CNetDlg(QWidget* parent = nullptr);
    ~CNetDlg() override;

    /// The ping's socket (the kernel's unless a test gives another).
    void SetPingSocketOpener(PingSocketOpener opener);

    // Control handlers, public so tests drive them as the page does.
    /// 1023: hands connecting or disconnecting to the connect task.
    void OnTcpOpenClose();
    void OnUdpOpenClose();
    void OnPing();
    void OnTcpSend();
    void OnUdpSend();
    void OnTimer(int id);
    void OnTcpMonitor();
    void OnUdpMonitor();
    void OnResetCounters();
    void OnClearReceive();

    /// The multi-send window's send operations; the count sent, 0 when closed or failed.
    std::size_t TcpSend(const std::uint8_t* bytes, std::size_t count);
    std::size_t UdpSend(const std::uint8_t* bytes, std::size_t count);

    bool IsTcpOpen() const { return m_tcpOpen; }
    bool IsUdpOpen() const { return m_udpOpen; }
    bool IsPinging() const { return m_pinging; }
    int TcpIcon() const { return m_tcpIcon; }
    int UdpIcon() const { return m_udpIcon; }
    /// The local port of the open TCP connection or UDP endpoint, -1 when closed.
    int TcpLocalPort() const;
    int UdpLocalPort() const;
    quillon::DataArea* TcpArea() const { return m_tcpArea; }
    quillon::DataArea* UdpArea() const { return m_udpArea; }
    uikit::NumberedTimers* Timers() const { return m_timers; }
    CPortMonitorDialog* TcpMonitor() const { return m_tcpMonitor; }
    CPortMonitorDialog* UdpMonitor() const { return m_udpMonitor; }
    quillon::SendFile* File() const { return m_sendFile.get(); }

signals:
    /// The connect task finished a connect or disconnect (for tests and the benchmark).
    void tcpStateChanged(bool open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ConnectRequest;

    void StartUp();
    void ConnectWork(EventTask& task);
    void PingWork(EventTask& task);
    void TcpDisconnect(const char* text);
    void OnTcpConnected(bool connected);
    void OnTcpClosedByPeer();
    void OnUdpClosed();
    void SetTcpIcon(int icon);
    void SetUdpIcon(int icon);
    void SendOver(bool tcp);
    void OnMultiSend();

    std::unique_ptr<Ui::CNetDlg> m_ui;
    uikit::HandOver* m_tcpHandOver;
    uikit::HandOver* m_udpHandOver;
    uikit::HandOver* m_connectHandOver;
    uikit::HandOver* m_pingHandOver;
    uikit::NumberedTimers* m_timers;
    std::unique_ptr<CTcpClient> m_tcp;
    std::unique_ptr<CUdpEndpoint> m_udp;
    std::unique_ptr<quillon::DataAreaSentLine> m_sentLine;
    quillon::DataArea* m_tcpArea = nullptr;
    quillon::DataArea* m_udpArea = nullptr;
    quillon::FrameBreakSwitch* m_frameBreak = nullptr;
    CPortMonitorDialog* m_tcpMonitor = nullptr;
    CPortMonitorDialog* m_udpMonitor = nullptr;
    QPointer<CMoreSendDialog> m_moreSend;
    std::unique_ptr<quillon::SendFile> m_sendFile;
    PingSocketOpener m_pingOpener;
    std::unique_ptr<EventTask> m_connectTask;
    std::unique_ptr<EventTask> m_pingTask;

    bool m_tcpOpen = false;
    bool m_udpOpen = false;
    bool m_pinging = false;
    int m_tcpIcon = kClosedIcon;
    int m_udpIcon = kClosedIcon;
};
