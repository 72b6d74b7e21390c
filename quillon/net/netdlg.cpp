#include "netdlg.h"

#include <atomic>

#include <QCheckBox>
#include <QMouseEvent>

#include "consolepage.h"
#include "dataarea.h"
#include "dataareacontinuous.h"
#include "dataareaframe.h"
#include "dataareasentline.h"
#include "eventtask.h"
#include "handover.h"
#include "messagebox.h"
#include "moresenddialog.h"
#include "numberedtimers.h"
#include "pingline.h"
#include "portmonitordialog.h"
#include "sendfile.h"
#include "softsettings.h"
#include "tcpclient.h"
#include "udpendpoint.h"
#include "tooltip.h"
#include "ui_netdlg.h"
#include "window.h"

namespace {

const char* const kNotice =
    "\r\n进行网络调试时请注意：\r\n\r\n1：请检查该软件是否被系统防火墙所拦截\r\n\r\n"
    "2：请检查本电脑是否已连接目标设备或网络\r\n\r\n3：请检查IP地址、源端口、目的端口是否填写正确";
constexpr char kDefaultAddress[] = "192.168.1.218";

struct Tip {
    const char* control;
    const char* text;
};

const Tip kTips[] = {
    {"id1034", "执行Ping操作以获得两者之间的通信延时"},
    {"id1023", "打开TCP之前请检查源端口和目的端口是否正确，电脑是否已与目标设备连接好"},
    {"id1021", "打开UDP之前请检查源端口和目的端口是否正确，电脑是否已与目标设备连接好"},
    {"id1010", "若勾选：数据以16进制数进行发送\r\n不勾选：数据以字符形式进行发送"},
    {"id1011", "若勾选：数据以16进制数进行接收\r\n不勾选：数据以字符形式进行接收"},
    {"id1028", "若勾选：TCP数据将连续发送\r\n不勾选：TCP数据将单次发送"},
    {"id1029", "若勾选：UDP数据将连续发送\r\n不勾选：UDP数据将单次发送"},
    {"id1030", "若勾选：接收数据会每隔一段时间自动添加换行\r\n不勾选：接收数据则正常显示"},
    {"id1007", "清空发送区所有数据"},
    {"id1012", "清空接收区所有数据"},
    {"id1049", "注意：启用TCP监视窗口，仅支持本软件"},
    {"id1051", "注意：启用UDP监视窗口，仅支持本软件"},
    {"id1038", "将发送和接收的统计字节数清零"},
    {"id1052", "多项发送能够自定义多项发送数据，根据需要自行发送，并具有保存数据和载入数据，是一个非常实用的功能"},
    {"id1013", "若TCP已打开，则发送数据"},
    {"id1014", "若UDP已打开，则发送数据"},
};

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
      m_pingHandOver(new uikit::HandOver(this)),
      m_timers(new uikit::NumberedTimers([this](int id) { OnTimer(id); }, this)), m_tcp(std::make_unique<CTcpClient>()),
      m_udp(std::make_unique<CUdpEndpoint>()), m_pingOpener([] { return platform::OpenPingSocket(); }) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    m_sentLine = std::make_unique<quillon::DataAreaSentLine>(quillon::AreaKind::Tcp, m_ui->id1084);
    m_tcpArea = new quillon::DataArea(quillon::AreaKind::Tcp, m_ui->id1017, m_ui->id1082, m_sentLine.get(), this);
    m_udpArea = new quillon::DataArea(quillon::AreaKind::Udp, m_ui->id1019, m_ui->id1083, m_sentLine.get(), this);
    m_tcpArea->AttachContinuousSend(m_ui->id1028, m_ui->id1050, m_timers, kTcpContinuousTimer);
    m_udpArea->AttachContinuousSend(m_ui->id1029, m_ui->id1055, m_timers, kUdpContinuousTimer);
    m_frameBreak = new quillon::FrameBreakSwitch(m_ui->id1030, m_ui->id1056, {m_tcpArea, m_udpArea}, this);

    connect(m_ui->id1023, &QPushButton::clicked, this, &CNetDlg::OnTcpOpenClose);
    connect(m_ui->id1021, &QPushButton::clicked, this, &CNetDlg::OnUdpOpenClose);
    connect(m_ui->id1034, &QPushButton::clicked, this, &CNetDlg::OnPing);
    // While a file goes out, a send press or a tick on either protocol is dropped.
    const auto gated = [this](void (CNetDlg::*send)()) {
        return [this, send] { m_sendFile->Gate()->Run(quillon::SendGate::WhenHeld::Drop, [this, send] { (this->*send)(); }); };
    };
    connect(m_ui->id1013, &QPushButton::clicked, this, gated(&CNetDlg::OnTcpSend));
    connect(m_ui->id1014, &QPushButton::clicked, this, gated(&CNetDlg::OnUdpSend));
    connect(m_tcpArea, &quillon::DataArea::sendNow, this, gated(&CNetDlg::OnTcpSend));
    connect(m_udpArea, &quillon::DataArea::sendNow, this, gated(&CNetDlg::OnUdpSend));
    connect(m_ui->id1007, &QPushButton::clicked, m_ui->id1020, &QPlainTextEdit::clear);
    connect(m_ui->id1012, &QPushButton::clicked, this, &CNetDlg::OnClearReceive);
    connect(m_ui->id1038, &QPushButton::clicked, this, &CNetDlg::OnResetCounters);
    connect(m_ui->id1049, &QPushButton::clicked, this, &CNetDlg::OnTcpMonitor);
    connect(m_ui->id1051, &QPushButton::clicked, this, &CNetDlg::OnUdpMonitor);
    connect(m_ui->id1052, &QPushButton::clicked, this, &CNetDlg::OnMultiSend);
    connect(m_ui->id1011, &QCheckBox::toggled, this, [this](bool on) {
        m_tcpArea->SetHexDisplay(on);
        m_udpArea->SetHexDisplay(on);
    });
    m_ui->id1020->viewport()->installEventFilter(this);

    m_sendFile = std::make_unique<quillon::SendFile>(
        this, [this](const QString& text) { quillon::SetSendAreaText(m_ui->id1020, text); });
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
    m_sendFile->Release();
    m_tcp->TcpClose();
    m_udp->UdpClose();
    if (!quillon::DefaultsRestored()) {
        quillon::StoreSettings(quillon::IpAddressSettings{m_ui->id1018->Text()});
        quillon::StoreSettings(quillon::TcpPortSettings{quillon::NumberOfText(m_ui->id1008->text()),
                                                        quillon::NumberOfText(m_ui->id1009->text())});
        quillon::StoreSettings(quillon::UdpPortSettings{quillon::NumberOfText(m_ui->id1015->text()),
                                                        quillon::NumberOfText(m_ui->id1016->text())});
    }
    quillon::StoreSettings(quillon::SendTextSettings{quillon::SendPage::Net, quillon::SendAreaText(m_ui->id1020)});
    // The areas close their output files as they go; the switch that points at them goes first.
    delete m_frameBreak;
    m_frameBreak = nullptr;
    for (quillon::DataArea*& area : {std::ref(m_tcpArea), std::ref(m_udpArea)}) {
        area->SetMonitor(nullptr);
        delete area;
        area = nullptr;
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
    quillon::SendTextSettings sendText{quillon::SendPage::Net, {}};
    quillon::LoadSettings(sendText);
    quillon::SetSendAreaText(m_ui->id1020, sendText.text);

    SetTcpIcon(kClosedIcon);
    SetUdpIcon(kClosedIcon);
    m_tcpArea->SetText(Utf8(kNotice));

    if (!m_pingTask->Start())
        uikit::ShowMessage(this, QStringLiteral("创建Ping事件失败！"));
    if (!m_connectTask->Start())
        uikit::ShowMessage(this, QStringLiteral("创建TCP连接事件失败！"));
    for (const Tip& tip : kTips) {
        if (auto* control = findChild<QWidget*>(QString::fromLatin1(tip.control))) {
            control->setToolTip(Utf8(tip.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            control->installEventFilter(this);
        }
    }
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
                                                         m_tcpArea->Receive(bytes, count);
                                                     },
                                                     [this] { OnTcpClosedByPeer(); });
        OnTcpConnected(connected);
    });
}

void CNetDlg::OnTcpConnected(bool connected) {
    if (!connected) {
        m_tcpArea->SetText(QStringLiteral("TCP连接失败！"));
        emit tcpStateChanged(false);
        return;
    }
    m_tcpOpen = true;
    m_ui->id1008->setEnabled(false);
    m_ui->id1009->setEnabled(false);
    m_ui->id1023->setText(QStringLiteral("关闭TCP"));
    SetTcpIcon(kOpenIcon);
    // The monitor's "O" row, the speed from 0, and continuous sending when its box is ticked.
    m_tcpArea->SetTransportOpen(true);
    m_timers->Set(kTcpStatusTimer, kStatusPeriodMs);
    m_tcpArea->SetText(QStringLiteral("TCP连接成功！"));
    emit tcpStateChanged(true);
}

void CNetDlg::TcpDisconnect(const char* text) {
    m_tcp->TcpClose();
    m_tcpOpen = false;
    m_ui->id1008->setEnabled(true);
    m_ui->id1009->setEnabled(true);
    m_ui->id1050->setEnabled(true);
    m_ui->id1023->setText(QStringLiteral("打开TCP"));
    SetTcpIcon(kClosedIcon);
    m_tcpArea->SetTransportOpen(false);
    m_timers->Kill(kTcpStatusTimer);
    m_tcpArea->ShowStatusLine();  // what came in after the last tick counts too
    if (text)
        m_tcpArea->SetText(Utf8(text));
    emit tcpStateChanged(false);
}

void CNetDlg::OnTcpClosedByPeer() {
    if (m_tcpOpen)
        TcpDisconnect(nullptr);
}

int CNetDlg::TcpLocalPort() const {
    return m_tcp->LocalPort();
}

std::size_t CNetDlg::TcpSend(const std::uint8_t* bytes, std::size_t count) {
    return m_tcp->TcpSend(count, bytes);
}

// ---- UDP ----

void CNetDlg::OnUdpOpenClose() {
    if (m_udpOpen) {
        m_udp->UdpClose();
        m_udpOpen = false;
        OnUdpClosed();
        m_udpArea->SetText(QStringLiteral("UDP关闭成功！"));
        return;
    }
    std::uint16_t source = 0;
    std::uint16_t port = 0;
    const bool opened = PortOf(m_ui->id1015, source) && PortOf(m_ui->id1016, port) &&
                        m_udp->UdpOpen(
                            m_ui->id1018->Text().toStdString(), m_udpHandOver, source, port,
                            [this](const std::uint8_t* bytes, std::size_t count) { m_udpArea->Receive(bytes, count); },
                            [this] {
                                if (m_udpOpen) {
                                    m_udp->UdpClose();
                                    m_udpOpen = false;
                                    OnUdpClosed();
                                    m_udpArea->AppendText(QStringLiteral("\r\nUDP已关闭！"));
                                }
                            });
    if (!opened) {
        m_udpArea->SetText(QStringLiteral("UDP打开失败！"));
        return;
    }
    m_udpOpen = true;
    m_ui->id1021->setText(QStringLiteral("关闭UDP"));
    m_ui->id1015->setEnabled(false);
    m_ui->id1016->setEnabled(false);
    SetUdpIcon(kOpenIcon);
    m_udpArea->SetTransportOpen(true);
    m_timers->Set(kUdpStatusTimer, kStatusPeriodMs);
    m_udpArea->SetText(QStringLiteral("UDP打开成功！"));
}

void CNetDlg::OnUdpClosed() {
    m_ui->id1015->setEnabled(true);
    m_ui->id1016->setEnabled(true);
    m_ui->id1021->setText(QStringLiteral("打开UDP"));
    SetUdpIcon(kClosedIcon);
    m_udpArea->SetTransportOpen(false);
    m_timers->Kill(kUdpStatusTimer);
    m_udpArea->ShowStatusLine();
}

int CNetDlg::UdpLocalPort() const {
    return m_udp->LocalPort();
}

std::size_t CNetDlg::UdpSend(const std::uint8_t* bytes, std::size_t count) {
    return m_udp->UdpSend(count, bytes);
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
        if (!m_pingHandOver->Deliver([&] { m_tcpArea->AppendText(line); }))
            return;
        if (!task.Pause(std::chrono::milliseconds(kPingPauseMs)))
            return;
    }
}

// ---- Sending ----

void CNetDlg::OnTcpSend() {
    SendOver(true);
}

void CNetDlg::OnUdpSend() {
    SendOver(false);
}

void CNetDlg::SendOver(bool tcp) {
    if (!(tcp ? m_tcpOpen : m_udpOpen))
        return;
    quillon::DataArea* area = tcp ? m_tcpArea : m_udpArea;
    auto write = [this, tcp](const std::uint8_t* bytes, std::size_t count) -> qint64 {
        return static_cast<qint64>(tcp ? TcpSend(bytes, count) : UdpSend(bytes, count));
    };
    if (m_sendFile->IsLoaded()) {
        m_sendFile->SendLoadedFile({tcp ? quillon::FileTarget::Tcp : quillon::FileTarget::Udp, write,
                                    [area](qint64 count) { area->AddSent(count); }});
        return;
    }
    const QByteArray bytes = area->SendBytes(quillon::SendAreaText(m_ui->id1020), m_ui->id1010->isChecked());
    if (bytes.isEmpty())
        return;
    quillon::ContinuousSend* continuous = area->Continuous();
    continuous->SetSendAllowed(false);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const qint64 sent = write(data, static_cast<std::size_t>(bytes.size()));
    continuous->SetSendAllowed(true);
    // A failed send counts nothing and shows nothing in the monitor.
    area->Sent(data, static_cast<std::size_t>(sent));
}

void CNetDlg::OnMultiSend() {
    OpenMultiSend(m_moreSend, this,
                  MoreSendSetup{QStringLiteral("网络多项发送"), MoreSendKind::Network,
                                [this](const std::uint8_t* bytes, std::size_t count) -> qint64 {
                                    return static_cast<qint64>(TcpSend(bytes, count));
                                },
                                [this](const std::uint8_t* bytes, std::size_t count) -> qint64 {
                                    return static_cast<qint64>(UdpSend(bytes, count));
                                },
                                m_sendFile->Gate()});
}

// ---- Timers, monitors, counters ----

void CNetDlg::OnTimer(int id) {
    switch (id) {
    case kTcpContinuousTimer:
        m_tcpArea->Continuous()->OnTimer();
        break;
    case kUdpContinuousTimer:
        m_udpArea->Continuous()->OnTimer();
        break;
    case kTcpStatusTimer:
        m_tcpArea->UpdateStatusLine();
        break;
    case kUdpStatusTimer:
        m_udpArea->UpdateStatusLine();
        break;
    default:
        break;
    }
}

void CNetDlg::OnTcpMonitor() {
    if (!m_tcpMonitor) {
        m_tcpMonitor = new CPortMonitorDialog(QStringLiteral("S:") + m_ui->id1008->text() + QStringLiteral(" D:") +
                                                  m_ui->id1009->text(),
                                              QStringLiteral("TCP监视器"), this);
        m_tcpArea->SetMonitor(m_tcpMonitor);
    }
    m_tcpMonitor->show();
    m_tcpMonitor->raise();
}

void CNetDlg::OnUdpMonitor() {
    if (!m_udpMonitor) {
        m_udpMonitor = new CPortMonitorDialog(QStringLiteral("S:") + m_ui->id1015->text() + QStringLiteral(" D:") +
                                                  m_ui->id1016->text(),
                                              QStringLiteral("UDP监视器"), this);
        m_udpArea->SetMonitor(m_udpMonitor);
    }
    m_udpMonitor->show();
    m_udpMonitor->raise();
}

void CNetDlg::OnResetCounters() {
    m_tcpArea->ResetCounter();
    m_udpArea->ResetCounter();
    m_sentLine->Reset();
}

void CNetDlg::OnClearReceive() {
    m_tcpArea->Clear();
    m_udpArea->Clear();
}

void CNetDlg::SetTcpIcon(int icon) {
    m_tcpIcon = icon;
    m_ui->id1046->setPixmap(quillon::StateIcon(icon));
}

void CNetDlg::SetUdpIcon(int icon) {
    m_udpIcon = icon;
    m_ui->id1047->setPixmap(quillon::StateIcon(icon));
}

bool CNetDlg::eventFilter(QObject* watched, QEvent* event) {
    // Long tips are broken into lines as on the other pages.
    if (uikit::ShowWrappedTip(watched, event, uikit::kTipWidth))
        return true;
    if (watched == m_ui->id1020->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        m_sendFile->LoadSendFile();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
