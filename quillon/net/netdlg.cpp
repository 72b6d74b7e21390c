#include "netdlg.h"

#include <atomic>

#include "dataarea.h"
#include "eventtask.h"
#include "handover.h"
#include "messagebox.h"
#include "pingline.h"
#include "softsettings.h"
#include "tcpclient.h"
#include "udpendpoint.h"
#include "ui_netdlg.h"
#include "window.h"

namespace {

const char* const kNotice =
    "\r\n进行网络调试时请注意：\r\n\r\n1：请检查该软件是否被系统防火墙所拦截\r\n\r\n"
    "2：请检查本电脑是否已连接目标设备或网络\r\n\r\n3：请检查IP地址、源端口、目的端口是否填写正确";
constexpr char kDefaultAddress[] = "192.168.1.218";

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

// A port edit's number; false for an empty edit or a number no port has.
bool PortOf(const QLineEdit* edit, std::uint16_t& port) {
    bool ok = false;
    const uint value = edit->text().trimmed().toUInt(&ok);
    if (!ok || value > 0xFFFF)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

// Identifier and sequence of the echo requests, counted for the whole process.
std::uint16_t NextEchoNumber() {
    static std::atomic<std::uint16_t> counter{0};
    return ++counter;
}

}  // namespace

struct CNetDlg::ConnectRequest {
    bool disconnect = false;
    bool valid = false;
    std::string address;
    std::uint16_t sourcePort = 0;
    std::uint16_t port = 0;
};

CNetDlg::CNetDlg(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::CNetDlg>()), m_tcpHandOver(new uikit::HandOver(this)),
      m_udpHandOver(new uikit::HandOver(this)), m_connectHandOver(new uikit::HandOver(this)),
      m_pingHandOver(new uikit::HandOver(this)), m_tcp(std::make_unique<CTcpClient>()),
      m_udp(std::make_unique<CUdpEndpoint>()), m_pingOpener([] { return platform::OpenPingSocket(); }) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    m_console = std::make_unique<quillon::Console>(this, quillon::ConsolePage::Network, &m_tcpLink, &m_udpLink);

    connect(m_ui->id1023, &QPushButton::clicked, this, &CNetDlg::OnTcpOpenClose);
    connect(m_ui->id1021, &QPushButton::clicked, this, &CNetDlg::OnUdpOpenClose);
    connect(m_ui->id1034, &QPushButton::clicked, this, &CNetDlg::OnPing);
    m_connectTask = std::make_unique<EventTask>([this](EventTask& task) { ConnectWork(task); });
    m_pingTask = std::make_unique<EventTask>([this](EventTask& task) { PingWork(task); });
    StartUp();
}

CNetDlg::~CNetDlg() {
    // The tasks may be waiting for this thread: release them before they are joined.
    m_connectHandOver->Close();
    m_pingHandOver->Close();
    m_connectTask->Quit();
    m_pingTask->Quit();
    m_tcp->TcpClose();
    m_udp->UdpClose();
    if (!quillon::DefaultsRestored()) {
        quillon::StoreSettings(quillon::IpAddressSettings{m_ui->id1018->Text()});
        quillon::StoreSettings(quillon::TcpPortSettings{quillon::NumberOfText(m_ui->id1008->text()),
                                                        quillon::NumberOfText(m_ui->id1009->text())});
        quillon::StoreSettings(quillon::UdpPortSettings{quillon::NumberOfText(m_ui->id1015->text()),
                                                        quillon::NumberOfText(m_ui->id1016->text())});
    }
}

void CNetDlg::StartUp() {
    quillon::IpAddressSettings address;
    if (quillon::LoadSettings(address) != quillon::SettingsStatus::Ok || !m_ui->id1018->SetText(address.text))
        m_ui->id1018->SetText(QString::fromLatin1(kDefaultAddress));
    quillon::TcpPortSettings tcp;
    if (quillon::LoadSettings(tcp) != quillon::SettingsStatus::Ok)
        tcp = {};
    m_ui->id1008->setText(QString::number(tcp.source));
    m_ui->id1009->setText(QString::number(tcp.destination));
    quillon::UdpPortSettings udp;
    if (quillon::LoadSettings(udp) != quillon::SettingsStatus::Ok)
        udp = {};
    m_ui->id1015->setText(QString::number(udp.source));
    m_ui->id1016->setText(QString::number(udp.destination));

    m_tcpIcon = quillon::ShowStateIcon(m_ui->id1046, false);
    m_udpIcon = quillon::ShowStateIcon(m_ui->id1047, false);
    TcpArea()->SetText(Utf8(kNotice));

    if (!m_pingTask->Start())
        uikit::ShowMessage(this, QStringLiteral("创建Ping事件失败！"));
    if (!m_connectTask->Start())
        uikit::ShowMessage(this, QStringLiteral("创建TCP连接事件失败！"));
}

void CNetDlg::SetPingSocketOpener(PingSocketOpener opener) {
    // Read by the Ping task during its hand-over, so it is changed on the window thread only.
    m_pingOpener = std::move(opener);
}

// ---- TCP ----

void CNetDlg::OnTcpOpenClose() {
    m_connectTask->Set();
}

void CNetDlg::ConnectWork(EventTask& task) {
    task.Reset();
    if (task.Quitting())
        return;
    // What to do is decided on the window thread, which owns the page's state.
    ConnectRequest request;
    const bool delivered = m_connectHandOver->Deliver([&] {
        if (m_tcpOpen) {
            TcpDisconnect("TCP断开成功！");
            request.disconnect = true;
            return;
        }
        request.address = m_ui->id1018->Text().toStdString();
        request.valid = PortOf(m_ui->id1008, request.sourcePort) && PortOf(m_ui->id1009, request.port);
    });
    if (!delivered || request.disconnect)
        return;
    platform::UniqueFd socket;
    if (request.valid) {
        int error = 0;
        socket = platform::ConnectTcp4From(request.address, request.port, request.sourcePort, task.QuitEvent(), error);
    }
    // Refused while the page is going: the socket closes with this frame.
    m_connectHandOver->Deliver([&] {
        const bool connected = socket.Valid() && m_tcp->Attach(
                                                     std::move(socket), m_tcpHandOver,
                                                     [this](const std::uint8_t* bytes, std::size_t count) {
                                                         TcpArea()->Receive(bytes, count);
                                                     },
                                                     [this] { OnTcpClosedByPeer(); });
        OnTcpConnected(connected);
    });
}

void CNetDlg::OnTcpConnected(bool connected) {
    if (!connected) {
        TcpArea()->SetText(QStringLiteral("TCP连接失败！"));
        emit tcpStateChanged(false);
        return;
    }
    m_tcpOpen = true;
    m_ui->id1008->setEnabled(false);
    m_ui->id1009->setEnabled(false);
    m_ui->id1023->setText(QStringLiteral("关闭TCP"));
    m_tcpIcon = quillon::ShowStateIcon(m_ui->id1046, true);
    m_console->SetOpen(0, true);
    TcpArea()->SetText(QStringLiteral("TCP连接成功！"));
    emit tcpStateChanged(true);
}

void CNetDlg::TcpDisconnect(const char* text) {
    m_tcp->TcpClose();
    m_tcpOpen = false;
    m_ui->id1008->setEnabled(true);
    m_ui->id1009->setEnabled(true);
    m_ui->id1050->setEnabled(true);
    m_ui->id1023->setText(QStringLiteral("打开TCP"));
    m_tcpIcon = quillon::ShowStateIcon(m_ui->id1046, false);
    m_console->SetOpen(0, false);
    TcpArea()->ShowStatusLine();  // what came in after the last tick counts too
    if (text)
        TcpArea()->SetText(Utf8(text));
    emit tcpStateChanged(false);
}

void CNetDlg::OnTcpClosedByPeer() {
    if (m_tcpOpen)
        TcpDisconnect(nullptr);
}

int CNetDlg::TcpLocalPort() const {
    return m_tcp->LocalPort();
}

// ---- UDP ----

void CNetDlg::OnUdpOpenClose() {
    if (m_udpOpen) {
        m_udp->UdpClose();
        m_udpOpen = false;
        OnUdpClosed();
        UdpArea()->SetText(QStringLiteral("UDP关闭成功！"));
        return;
    }
    std::uint16_t source = 0;
    std::uint16_t port = 0;
    const bool opened = PortOf(m_ui->id1015, source) && PortOf(m_ui->id1016, port) &&
                        m_udp->UdpOpen(
                            m_ui->id1018->Text().toStdString(), m_udpHandOver, source, port,
                            [this](const std::uint8_t* bytes, std::size_t count) { UdpArea()->Receive(bytes, count); },
                            [this] {
                                if (m_udpOpen) {
                                    m_udp->UdpClose();
                                    m_udpOpen = false;
                                    OnUdpClosed();
                                    UdpArea()->AppendText(QStringLiteral("\r\nUDP已关闭！"));
                                }
                            });
    if (!opened) {
        UdpArea()->SetText(QStringLiteral("UDP打开失败！"));
        return;
    }
    m_udpOpen = true;
    m_ui->id1021->setText(QStringLiteral("关闭UDP"));
    m_ui->id1015->setEnabled(false);
    m_ui->id1016->setEnabled(false);
    m_udpIcon = quillon::ShowStateIcon(m_ui->id1047, true);
    m_console->SetOpen(1, true);
    UdpArea()->SetText(QStringLiteral("UDP打开成功！"));
}

void CNetDlg::OnUdpClosed() {
    m_ui->id1015->setEnabled(true);
    m_ui->id1016->setEnabled(true);
    m_ui->id1021->setText(QStringLiteral("打开UDP"));
    m_udpIcon = quillon::ShowStateIcon(m_ui->id1047, false);
    m_console->SetOpen(1, false);
    UdpArea()->ShowStatusLine();
}

int CNetDlg::UdpLocalPort() const {
    return m_udp->LocalPort();
}

// ---- Ping ----

void CNetDlg::OnPing() {
    m_pinging = !m_pinging;
    if (m_pinging)
        m_pingTask->Set();
    else
        m_pingTask->Reset();
    m_ui->id1034->setText(m_pinging ? QStringLiteral("取消") : QStringLiteral("Ping"));
}

void CNetDlg::PingWork(EventTask& task) {
    while (task.IsSet() && !task.Quitting()) {
        std::string address;
        PingSocketOpener opener;
        if (!m_pingHandOver->Deliver([&] {
                address = m_ui->id1018->Text().toStdString();
                opener = m_pingOpener;
            }))
            return;
        const std::uint16_t number = NextEchoNumber();
        platform::PingResult result;
        if (auto socket = opener ? opener() : nullptr)
            result = platform::PingOnce(*socket, address, number, number, kPingTimeoutMs, &task.QuitEvent());
        if (task.Quitting())
            return;
        // Ping lines go straight into the TCP area: no pause, counters, monitor or output file.
        const QString line = QString::fromStdString(PingReplyLine(address, result));
        if (!m_pingHandOver->Deliver([&] { TcpArea()->AppendText(line); }))
            return;
        if (!task.Pause(std::chrono::milliseconds(kPingPauseMs)))
            return;
    }
}

// ---- The console's transports ----

bool CNetDlg::Link::Send(const std::uint8_t* bytes, std::size_t count, Written written) {
    if (!BeginSend())
        return false;
    // The socket's queue takes the bytes (or refuses them when full); what the peer took is told
    // later on this thread, a failed send as nothing sent.
    auto report = quillon::WrittenReport(std::move(written));
    return (m_tcp ? m_page.m_tcp->TcpSend(count, bytes, std::move(report))
                  : m_page.m_udp->UdpSend(count, bytes, std::move(report))) != 0;
}

QString CNetDlg::Link::MonitorPort() const {
    const Ui::CNetDlg& ui = *m_page.m_ui;
    return QStringLiteral("S:") + (m_tcp ? ui.id1008 : ui.id1015)->text() + QStringLiteral(" D:") +
           (m_tcp ? ui.id1009 : ui.id1016)->text();
}

void CNetDlg::OnTcpMonitor() {
    m_console->OpenMonitor(0);
}
