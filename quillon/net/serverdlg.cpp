#include "serverdlg.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QComboBox>
#include <QMouseEvent>
#include <QTimer>

#include "dataarea.h"
#include "dataareacontinuous.h"
#include "handover.h"
#include "softsettings.h"
#include "streamview.h"
#include "ui_serverdlg.h"
#include "window.h"

namespace {

const char* const kNotice =
    "\r\n进行网络调试时请注意：\r\n\r\n1：请检查该软件是否被系统防火墙所拦截\r\n\r\n"
    "2：请检查本电脑是否已连接目标设备或网络\r\n\r\n3：当多个客户端进行连接时，会存储在客户端记录列表\r\n\r\n"
    "4：当对某个客户端进行数据发送时，需要在客户端列表中进行选择";

constexpr qint64 kEventSliceMs = 20;
constexpr std::size_t kEventBatch = 64;

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

QString Peer(const ClientPtr& client) {
    return QString::fromStdString(client->Address()) + QLatin1Char(':') + QString::number(client->Port());
}

}  // namespace

CServerDlg::CServerDlg(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::CServerDlg>()), m_handOver(new uikit::HandOver(this)),
      m_server(std::make_unique<CTCPServer>()), m_eventTimer(new QTimer(this)), m_logTimer(new QTimer(this)) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    m_console.reset(new quillon::Console(this, quillon::ConsolePage::Server, this));
    m_logTimer->setSingleShot(true);
    m_logTimer->setInterval(kLogBatchMs);
    connect(m_logTimer, &QTimer::timeout, this, &CServerDlg::FlushLog);
    m_eventTimer->setInterval(kEventBatchMs);
    m_eventTimer->setTimerType(Qt::CoarseTimer);
    connect(m_eventTimer, &QTimer::timeout, this, &CServerDlg::HandleEvents);

    connect(m_ui->id1007, &QPushButton::clicked, this, &CServerDlg::OnStartStop);
    connect(m_ui->id1030, &QCheckBox::toggled, this, [this](bool on) { m_showIp = on; });
    m_ui->id1016->viewport()->installEventFilter(this);

    // The server's events are queued for the window thread in the order they happened.
    using Kind = ServerEvent::Kind;
    CTCPServer::Callbacks callbacks;
    callbacks.connected = [this](const ClientPtr& client) { Queue({Kind::Connected, client}); };
    callbacks.disconnected = [this](const ClientPtr& client) { Queue({Kind::Disconnected, client}); };
    callbacks.received = [this](const ClientPtr& client, const std::uint8_t* bytes, std::size_t count) {
        Queue({Kind::Received, client, 0, count}, bytes);
    };
    callbacks.clientError = [this](const ClientPtr& client, int code) { Queue({Kind::ClientError, client, code}); };
    callbacks.serverError = [this](CTCPServer*, int code) { Queue({Kind::ServerError, nullptr, code}); };
    m_server->SetCallbacks(std::move(callbacks));
    m_server->SetSendOwner(m_handOver);

    StartUp();
}

CServerDlg::~CServerDlg() {
    // Nothing of the server reaches the page from here on.
    m_handOver->Close();
    m_server->StopServer();
    if (!quillon::DefaultsRestored())
        quillon::StoreSettings(quillon::ServerPortSettings{quillon::NumberOfText(m_ui->id1008->text())});
}

void CServerDlg::StartUp() {
    quillon::ServerPortSettings port;
    if (quillon::LoadSettings(port) != quillon::SettingsStatus::Ok)
        port = {};
    m_ui->id1008->setText(QString::number(port.port));
    m_ui->id1002->setCurrentIndex(0);
    Log(QStringLiteral("注意事项：\n\n"));
    Log(QStringLiteral("当要对某一客户端发送数据，需要通过客户端列表进行选择！\r\n"));
    Area()->SetText(Utf8(kNotice));
}

// ---- Record log ----

void CServerDlg::Log(const QString& entry) {
    // A log of more than 200 lines is emptied before the next entry.
    if (m_logLines > kMaxLogLines)
        ClearLog();
    const QLatin1String end("\r\n\r\n");
    m_logText += entry;
    m_logText += end;
    m_logPending += entry;
    m_logPending += end;
    m_logLines += static_cast<int>(entry.count(QLatin1Char('\n'))) + 2;
    if (!m_logTimer->isActive())
        m_logTimer->start();
}

void CServerDlg::ClearLog() {
    m_logText.clear();
    m_logPending.clear();
    m_logLines = 1;
    m_logReplace = true;
    if (!m_logTimer->isActive())
        m_logTimer->start();
}

void CServerDlg::FlushLog() {
    // Shown in batches: a busy server logs every reception, far more often than a repaint. The
    // view cuts and draws only what was added, and shows the end.
    QString shown = m_logReplace ? m_logText : m_logPending;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (m_logReplace)
        m_ui->id1016->SetText(shown);
    else if (!shown.isEmpty())
        m_ui->id1016->Append(shown);
    m_logPending.clear();
    m_logReplace = false;
}

// ---- Server events ----

void CServerDlg::Queue(ServerEvent event, const std::uint8_t* bytes) {
    bool wake = false;
    {
        std::lock_guard lock(m_eventsMutex);
        if (event.count > 0) {
            event.code = static_cast<int>(m_events.bytes.size());
            m_events.bytes.insert(m_events.bytes.end(), bytes, bytes + event.count);
        }
        m_events.events.push_back(std::move(event));
        wake = !m_eventsArmed;
        m_eventsArmed = true;
    }
    // Only the first event of a quiet spell wakes the window; its tick takes the rest.
    if (wake)
        m_handOver->Post([this] { ArmEvents(); });
}

void CServerDlg::ArmEvents() {
    if (!m_eventTimer->isActive())
        m_eventTimer->start(kEventBatchMs);
}

std::size_t CServerDlg::PendingEvents() const {
    std::lock_guard lock(m_eventsMutex);
    return m_events.events.size() + (m_taken.events.size() - m_takenAt);
}

void CServerDlg::HandleEvents() {
    // Handled in slices, so timers and repaints get their turn under a flood of receptions.
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        if (m_takenAt == m_taken.events.size()) {
            m_taken.events.clear();
            m_taken.bytes.clear();
            m_takenAt = 0;
            std::lock_guard lock(m_eventsMutex);
            if (m_events.events.empty()) {
                // A quiet tick: the timer stops until the next event arms it again.
                m_eventsArmed = false;
                m_eventTimer->stop();
                return;
            }
            std::swap(m_taken, m_events);
        }
        const std::size_t end = std::min(m_taken.events.size(), m_takenAt + kEventBatch);
        for (; m_takenAt < end; ++m_takenAt)
            Handle(m_taken.events[m_takenAt], m_taken.bytes.data());
        if (slice.elapsed() >= kEventSliceMs) {
            m_eventTimer->start(0);  // the rest on the next turn of the loop
            return;
        }
        if (m_takenAt == m_taken.events.size()) {
            // What came meanwhile waits for the next tick.
            m_eventTimer->start(kEventBatchMs);
            return;
        }
    }
}

void CServerDlg::Handle(const ServerEvent& event, const std::uint8_t* bytes) {
    switch (event.kind) {
    case ServerEvent::Kind::Connected:
        OnConnected(event.client);
        break;
    case ServerEvent::Kind::Disconnected:
        OnDisconnected(event.client);
        break;
    case ServerEvent::Kind::Received:
        OnReceived(event.client, bytes + event.code, event.count);
        break;
    case ServerEvent::Kind::ClientError:
        OnClientError(event.client, event.code);
        break;
    case ServerEvent::Kind::ServerError:
        OnServerError(event.code);
        break;
    }
}

void CServerDlg::OnConnected(const ClientPtr& client) {
    if (!m_running)
        return;  // accepted just before the stop, which has closed it
    Log(Utf8("远程IP:") + Peer(client) + Utf8("与服务器建立连接！"));
    m_clients.push_back(client);
    RebuildClientList();
}

void CServerDlg::OnDisconnected(const ClientPtr& client) {
    Log(Utf8("远程IP:") + Peer(client) + Utf8("与服务器断开连接！"));
    m_peers.erase(client.get());
    std::erase_if(m_clients,
                  [&](const ClientPtr& c) { return c->Address() == client->Address() && c->Port() == client->Port(); });
    RebuildClientList();
}

void CServerDlg::OnReceived(const ClientPtr& client, const std::uint8_t* data, std::size_t count) {
    quillon::DataArea* area = Area();
    if (area->Paused())
        return;
    if (m_showIp)
        area->ReceiveFrom(data, count, QString::fromStdString(client->Address()), client->Port());
    else
        area->Receive(data, count);
    static const QString from = Utf8("从");
    static const QString took = Utf8("接收了");
    static const QString bytes = Utf8("字节");
    Log(from + PeerText(client) + took + QString::number(count) + bytes);
}

const QString& CServerDlg::PeerText(const ClientPtr& client) {
    // Every reception is logged with its client's address: made once a client.
    auto [at, made] = m_peers.try_emplace(client.get());
    if (made)
        at->second = Peer(client);
    return at->second;
}

void CServerDlg::OnClientError(const ClientPtr& client, int code) {
    Log(Utf8("客户端套接字发生错误:") + QString::number(code));
    std::erase(m_clients, client);
    RebuildClientList();
}

void CServerDlg::OnServerError(int code) {
    Log(Utf8("服务器套接字发生错误:") + QString::number(code));
    if (m_running)
        StopAction();
}

void CServerDlg::RebuildClientList() {
    QStringList items;
    for (const ClientPtr& client : m_clients)
        items << QString::fromStdString(client->Address()) + QStringLiteral(" : ") + QString::number(client->Port());
    QComboBox* list = m_ui->id1002;
    list->clear();
    list->addItems(items);
    list->setCurrentIndex(0);
    // Continuous sending needs a client to send to.
    Area()->Continuous()->SetTransportOpen(m_running && !m_clients.empty());
}

ClientPtr CServerDlg::ClientAt(int position) const {
    if (position < 0 || static_cast<std::size_t>(position) >= m_clients.size())
        return nullptr;
    return m_clients[static_cast<std::size_t>(position)];
}

// ---- Start and stop ----

void CServerDlg::OnStartStop() {
    if (m_running) {
        StopAction();
        return;
    }
    bool ok = false;
    const uint port = m_ui->id1008->text().left(15).trimmed().toUInt(&ok);
    if (!ok || port > 0xFFFF)
        return;
    m_server->SetPort(static_cast<std::uint16_t>(port));
    if (m_server->StartServer() < 0)
        return;
    m_running = true;
    m_console->SetOpen(0, true);  // the speed starts from 0
    m_ui->id1008->setEnabled(false);
    m_ui->id1007->setText(QStringLiteral("关闭"));
    m_ui->id1028->setChecked(false);
    // Continuous sending waits for a client.
    Area()->Continuous()->SetTransportOpen(false);
}

void CServerDlg::StopAction() {
    m_server->StopServer();
    m_running = false;
    m_clients.clear();
    m_console->SetOpen(0, false);
    m_ui->id1008->setEnabled(true);
    m_ui->id1007->setText(QStringLiteral("创建"));
    m_ui->id1002->clear();
    m_ui->id1002->setCurrentIndex(0);
    m_ui->id1017->setEnabled(true);
}

// ---- The console's transport ----

bool CServerDlg::BeginSend() {
    if (m_ui->id1002->count() == 0) {
        Log(QStringLiteral("客户端没有与服务器建立连接！"));
        return false;
    }
    m_commandTarget = ClientAt(m_ui->id1002->currentIndex());
    return m_commandTarget != nullptr;
}

bool CServerDlg::Send(const std::uint8_t* bytes, std::size_t count, Written written) {
    const ClientPtr client = m_commandTarget ? m_commandTarget : ClientAt(m_ui->id1002->currentIndex());
    // The client's queue takes the bytes; what the client took is told later on this thread.
    // A client that has gone, or whose queue is full, refuses them (it stays: slow is no fault).
    return client && m_server->SendToClient(client, static_cast<int>(count), bytes,
                                            quillon::WrittenReport(std::move(written)));
}

qint64 CServerDlg::SendToSelected(const std::uint8_t* bytes, std::size_t count) {
    return SendTo(ClientAt(m_ui->id1002->currentIndex()), bytes, count);
}

qint64 CServerDlg::SendTo(const ClientPtr& client, const std::uint8_t* bytes, std::size_t count) {
    if (!client)
        return -1;
    return m_server->SendToClient(client, static_cast<int>(count), bytes) ? static_cast<qint64>(count) : 0;
}

bool CServerDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->id1016->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        ClearLog();
        FlushLog();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
