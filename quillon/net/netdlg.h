#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include <QString>
#include <QWidget>

#include "console.h"
#include "consolepage.h"
#include "ping.h"

class CTcpClient;
class CUdpEndpoint;
class EventTask;

namespace uikit {
class HandOver;
}

namespace Ui {
class CNetDlg;
}

/// The network page: a TCP client, a UDP endpoint and Ping towards one destination address; its
/// console has a receive area per protocol and one send area. Connecting runs on a task of its
/// own, so a slow connect never holds up the window. Its address and ports are read at start and
/// stored when it is destroyed.
class CNetDlg : public QWidget, public quillon::StateIcons {
    Q_OBJECT
public:
    static constexpr int kTcpContinuousTimer = quillon::Console::ContinuousTimer(0);
    static constexpr int kTcpStatusTimer = quillon::Console::StatusTimer(0, 2);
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
    void OnTcpMonitor();

    bool IsTcpOpen() const { return m_tcpOpen; }
    bool IsUdpOpen() const { return m_udpOpen; }
    bool IsPinging() const { return m_pinging; }
    int TcpIcon() const { return m_tcpIcon; }
    int UdpIcon() const { return m_udpIcon; }
    /// The local port of the open TCP connection or UDP endpoint, -1 when closed.
    int TcpLocalPort() const;
    int UdpLocalPort() const;
    quillon::DataArea* TcpArea() const { return m_console->Area(0); }
    quillon::DataArea* UdpArea() const { return m_console->Area(1); }
    uikit::NumberedTimers* Timers() const { return m_console->Timers(); }
    CPortMonitorDialog* TcpMonitor() const { return m_console->MonitorWindow(0); }
    quillon::SendFile* File() const { return m_console->File(); }

signals:
    /// The connect task finished a connect or disconnect (for tests and the benchmark).
    void tcpStateChanged(bool open);

private:
    struct ConnectRequest;

    /// The console's transport of one protocol: the TCP connection or the UDP endpoint.
    class Link : public quillon::ConsoleTransport {
    public:
        Link(CNetDlg& page, bool tcp) : m_page(page), m_tcp(tcp) {}
        bool BeginSend() override { return m_tcp ? m_page.m_tcpOpen : m_page.m_udpOpen; }
        bool Send(const std::uint8_t* bytes, std::size_t count, Written written) override;
        QString MonitorPort() const override;

    private:
        CNetDlg& m_page;
        bool m_tcp;
    };

    void StartUp();
    void ConnectWork(EventTask& task);
    void PingWork(EventTask& task);
    void TcpDisconnect(const char* text);
    void OnTcpConnected(bool connected);
    void OnTcpClosedByPeer();
    void OnUdpClosed();

    std::unique_ptr<Ui::CNetDlg> m_ui;
    uikit::HandOver* m_tcpHandOver;
    uikit::HandOver* m_udpHandOver;
    uikit::HandOver* m_connectHandOver;
    uikit::HandOver* m_pingHandOver;
    std::unique_ptr<CTcpClient> m_tcp;
    std::unique_ptr<CUdpEndpoint> m_udp;
    Link m_tcpLink{*this, true};
    Link m_udpLink{*this, false};
    std::unique_ptr<quillon::Console> m_console;
    PingSocketOpener m_pingOpener;
    std::unique_ptr<EventTask> m_connectTask;
    std::unique_ptr<EventTask> m_pingTask;

    bool m_tcpOpen = false;
    bool m_udpOpen = false;
    bool m_pinging = false;
    int m_tcpIcon = kClosedIcon;
    int m_udpIcon = kClosedIcon;
};
