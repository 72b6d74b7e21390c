#include "serverdlg.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QComboBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include "consolepage.h"
#include "dataarea.h"
#include "dataareacontinuous.h"
#include "dataareaframe.h"
#include "dataareasentline.h"
#include "handover.h"
#include "moresenddialog.h"
#include "numberedtimers.h"
#include "sendfile.h"
#include "softsettings.h"
#include "tooltip.h"
#include "ui_serverdlg.h"
#include "window.h"

namespace {

const char* const kNotice =
    "\r\n进行网络调试时请注意：\r\n\r\n1：请检查该软件是否被系统防火墙所拦截\r\n\r\n"
    "2：请检查本电脑是否已连接目标设备或网络\r\n\r\n3：当多个客户端进行连接时，会存储在客户端记录列表\r\n\r\n"
    "4：当对某个客户端进行数据发送时，需要在客户端列表中进行选择";

struct Tip {
    const char* control;
    const char* text;
};

const Tip kTips[] = {
    {"id1007", "创建或关闭服务器"},
    {"id1010", "若勾选：数据以16进制数进行发送\r\n不勾选：数据以字符形式进行发送"},
    {"id1011", "若勾选：数据以16进制数进行接收\r\n不勾选：数据以字符形式进行接收"},
    {"id1028", "若勾选：数据将连续发送\r\n不勾选：数据将单次发送"},
    {"id1029", "若勾选：接收数据会每隔一段时间自动添加换行\r\n不勾选：接收数据则正常显示"},
    {"id1030", "若勾选：接收数据则添加当前客户端IP地址\r\n不勾选：接收数据则正常显示"},
    {"id1012", "清空发送区所有数据"},
    {"id1013", "清空接收区所有数据"},
    {"id1021", "将发送和接收的统计字节数清零"},
    {"id1014", "若服务器与客户端已建立连接，则发送数据"},
    {"id1002", "显示当前与服务器连接的客户端"},
};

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
      m_timers(new uikit::NumberedTimers([this](int id) { OnTimer(id); }, this)),
      m_server(std::make_unique<CTCPServer>()), m_logTimer(new QTimer(this)) {
    m_ui->setupUi(this);
    uikit::ApplyAutomationIds(this);
    m_sentLine = std::make_unique<quillon::DataAreaSentLine>(quillon::AreaKind::Server, m_ui->id1195);
    m_area = new quillon::DataArea(quillon::AreaKind::Server, m_ui->id1009, m_ui->id1194, m_sentLine.get(), this);
    m_area->AttachContinuousSend(m_ui->id1028, m_ui->id1017, m_timers, kContinuousTimer);
    m_frameBreak = new quillon::FrameBreakSwitch(m_ui->id1029, m_ui->id1019, {m_area}, this);
    m_logTimer->setSingleShot(true);
    m_logTimer->setInterval(kLogBatchMs);
    connect(m_logTimer, &QTimer::timeout, this, &CServerDlg::FlushLog);

    connect(m_ui->id1007, &QPushButton::clicked, this, &CServerDlg::OnStartStop);
    // While a file goes out, a send press or a tick is dropped.
    connect(m_ui->id1014, &QPushButton::clicked, this,
            [this] { m_sendFile->Gate()->Run(quillon::SendGate::WhenHeld::Drop, [this] { OnSend(); }); });
    connect(m_area, &quillon::DataArea::sendNow, this,
            [this] { m_sendFile->Gate()->Run(quillon::SendGate::WhenHeld::Drop, [this] { OnSend(); }); });
    connect(m_ui->id1012, &QPushButton::clicked, m_ui->id1015, &QPlainTextEdit::clear);
    connect(m_ui->id1013, &QPushButton::clicked, m_area, &quillon::DataArea::Clear);
    connect(m_ui->id1021, &QPushButton::clicked, this, &CServerDlg::OnResetCounters);
    connect(m_ui->id1023, &QPushButton::clicked, this, &CServerDlg::OnMultiSend);
    connect(m_ui->id1011, &QCheckBox::toggled, m_area, &quillon::DataArea::SetHexDisplay);
    connect(m_ui->id1030, &QCheckBox::toggled, this, [this](bool on) { m_showIp = on; });
    m_ui->id1016->viewport()->installEventFilter(this);
    m_ui->id1015->viewport()->installEventFilter(this);

    // The server's events are queued for the window thread in the order they happened.
    using Kind = ServerEvent::Kind;
    CTCPServer::Callbacks callbacks;
    callbacks.connected = [this](const ClientPtr& client) { Queue({Kind::Connected, client, {}, 0}); };
    callbacks.disconnected = [this](const ClientPtr& client) { Queue({Kind::Disconnected, client, {}, 0}); };
    callbacks.received = [this](const ClientPtr& client, const std::uint8_t* bytes, std::size_t count) {
        Queue({Kind::Received, client, QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count)),
               0});
    };
    callbacks.clientError = [this](const ClientPtr& client, int code) { Queue({Kind::ClientError, client, {}, code}); };
    callbacks.serverError = [this](CTCPServer*, int code) { Queue({Kind::ServerError, nullptr, {}, code}); };
    m_server->SetCallbacks(std::move(callbacks));

    m_sendFile = std::make_unique<quillon::SendFile>(
        this, [this](const QString& text) { quillon::SetSendAreaText(m_ui->id1015, text); });
    StartUp();
}

CServerDlg::~CServerDlg() {
    // Nothing of the server reaches the page from here on.
    m_handOver->Close();
    m_server->StopServer();
    m_sendFile->Release();
    if (!quillon::DefaultsRestored())
        quillon::StoreSettings(quillon::ServerPortSettings{quillon::NumberOfText(m_ui->id1008->text())});
    quillon::StoreSettings(quillon::SendTextSettings{quillon::SendPage::Server, quillon::SendAreaText(m_ui->id1015)});
    delete m_frameBreak;
    m_frameBreak = nullptr;
    delete m_area;
    m_area = nullptr;
}

void CServerDlg::StartUp() {
    quillon::ServerPortSettings port;
    if (quillon::LoadSettings(port) != quillon::SettingsStatus::Ok)
        port = {};
    m_ui->id1008->setText(QString::number(port.port));
    quillon::SendTextSettings sendText{quillon::SendPage::Server, {}};
    quillon::LoadSettings(sendText);
    quillon::SetSendAreaText(m_ui->id1015, sendText.text);
    m_ui->id1002->setCurrentIndex(0);
    Log(QStringLiteral("注意事项：\n\n"));
    Log(QStringLiteral("当要对某一客户端发送数据，需要通过客户端列表进行选择！\r\n"));
    m_area->SetText(Utf8(kNotice));
    for (const Tip& tip : kTips) {
        if (auto* control = findChild<QWidget*>(QString::fromLatin1(tip.control))) {
            control->setToolTip(Utf8(tip.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            control->installEventFilter(this);
        }
    }
}

// ---- Record log ----

void CServerDlg::Log(const QString& entry) {
    // A log of more than 200 lines is emptied before the next entry.
    if (m_logLines > kMaxLogLines)
        ClearLog();
    const QString text = entry + QStringLiteral("\r\n\r\n");
    m_logText += text;
    m_logPending += text;
    m_logLines += static_cast<int>(text.count(QLatin1Char('\n')));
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
    // Shown in batches: a busy server logs every reception, far more often than a repaint.
    QString shown = m_logReplace ? m_logText : m_logPending;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QPlainTextEdit* edit = m_ui->id1016;
    if (m_logReplace)
        edit->setPlainText(shown);
    else if (!shown.isEmpty()) {
        QTextCursor cursor(edit->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(shown);
    }
    edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
    m_logPending.clear();
    m_logReplace = false;
}

// ---- Server events ----

void CServerDlg::Queue(ServerEvent event) {
    std::lock_guard lock(m_eventsMutex);
    m_events.push_back(std::move(event));
    // One hand-over serves every event queued until it runs.
    if (!m_handlingPosted) {
        m_handlingPosted = true;
        m_handOver->Post([this] { HandleEvents(); });
    }
}

std::size_t CServerDlg::PendingEvents() const {
    std::lock_guard lock(m_eventsMutex);
    return m_events.size();
}

void CServerDlg::HandleEvents() {
    // Handled in slices, so timers and repaints get their turn under a flood of receptions.
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        std::deque<ServerEvent> batch;
        {
            std::lock_guard lock(m_eventsMutex);
            if (m_events.empty()) {
                m_handlingPosted = false;
                return;
            }
            if (slice.elapsed() >= kEventSliceMs) {
                m_handOver->Post([this] { HandleEvents(); });
                return;
            }
            const std::size_t n = std::min<std::size_t>(m_events.size(), kEventBatch);
            batch.insert(batch.end(), std::make_move_iterator(m_events.begin()),
                         std::make_move_iterator(m_events.begin() + static_cast<std::ptrdiff_t>(n)));
            m_events.erase(m_events.begin(), m_events.begin() + static_cast<std::ptrdiff_t>(n));
        }
        for (const ServerEvent& event : batch) {
            switch (event.kind) {
            case ServerEvent::Kind::Connected:
                OnConnected(event.client);
                break;
            case ServerEvent::Kind::Disconnected:
                OnDisconnected(event.client);
                break;
            case ServerEvent::Kind::Received:
                OnReceived(event.client, event.bytes);
                break;
            case ServerEvent::Kind::ClientError:
                OnClientError(event.client, event.code);
                break;
            case ServerEvent::Kind::ServerError:
                OnServerError(event.code);
                break;
            }
        }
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
    std::erase_if(m_clients,
                  [&](const ClientPtr& c) { return c->Address() == client->Address() && c->Port() == client->Port(); });
    RebuildClientList();
}

void CServerDlg::OnReceived(const ClientPtr& client, const QByteArray& bytes) {
    if (m_area->Paused())
        return;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const auto count = static_cast<std::size_t>(bytes.size());
    if (m_showIp)
        m_area->ReceiveFrom(data, count, QString::fromStdString(client->Address()), client->Port());
    else
        m_area->Receive(data, count);
    Log(Utf8("从") + Peer(client) + Utf8("接收了") + QString::number(count) + Utf8("字节"));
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
    m_area->Continuous()->SetTransportOpen(m_running && !m_clients.empty());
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
    m_area->SetTransportOpen(true);  // the speed starts from 0
    m_ui->id1008->setEnabled(false);
    m_ui->id1007->setText(QStringLiteral("关闭"));
    m_timers->Set(kStatusTimer, kStatusPeriodMs);
    m_ui->id1028->setChecked(false);
    m_area->Continuous()->SetTransportOpen(false);
}

void CServerDlg::StopAction() {
    m_server->StopServer();
    m_running = false;
    m_clients.clear();
    m_area->SetTransportOpen(false);
    m_ui->id1008->setEnabled(true);
    m_ui->id1007->setText(QStringLiteral("创建"));
    m_ui->id1002->clear();
    m_ui->id1002->setCurrentIndex(0);
    m_timers->Kill(kStatusTimer);
    m_timers->Kill(kContinuousTimer);
    m_ui->id1017->setEnabled(true);
}

// ---- Sending ----

void CServerDlg::OnSend() {
    if (m_ui->id1002->count() == 0) {
        Log(QStringLiteral("客户端没有与服务器建立连接！"));
        return;
    }
    const ClientPtr target = ClientAt(m_ui->id1002->currentIndex());
    if (!target)
        return;
    if (m_sendFile->IsLoaded()) {
        m_sendFile->SendLoadedFile({quillon::FileTarget::Server,
                                    [this, target](const std::uint8_t* bytes, std::size_t count) -> qint64 {
                                        return m_server->SendToClient(target, static_cast<int>(count), bytes)
                                                   ? static_cast<qint64>(count)
                                                   : 0;
                                    },
                                    [this](qint64 count) { m_area->AddSent(count); }});
        return;
    }
    const QByteArray bytes = m_area->SendBytes(quillon::SendAreaText(m_ui->id1015), m_ui->id1010->isChecked());
    if (bytes.isEmpty())
        return;
    quillon::ContinuousSend* continuous = m_area->Continuous();
    continuous->SetSendAllowed(false);
    const bool sent = m_server->SendToClient(target, static_cast<int>(bytes.size()),
                                             reinterpret_cast<const std::uint8_t*>(bytes.constData()));
    continuous->SetSendAllowed(true);
    // Bytes that did not go out are not counted as sent.
    if (sent)
        m_area->AddSent(bytes.size());
}

qint64 CServerDlg::SendToSelected(const std::uint8_t* bytes, std::size_t count) {
    if (m_clients.empty())
        return -1;
    const ClientPtr target = ClientAt(m_ui->id1002->currentIndex());
    if (!target)
        return -1;
    return m_server->SendToClient(target, static_cast<int>(count), bytes) ? static_cast<qint64>(count) : 0;
}

void CServerDlg::OnMultiSend() {
    OpenMultiSend(m_moreSend, this,
                  MoreSendSetup{QStringLiteral("服务器网络多项发送"),
                                MoreSendKind::Server,
                                [this](const std::uint8_t* bytes, std::size_t count) -> qint64 {
                                    return SendToSelected(bytes, count);
                                },
                                {}, m_sendFile->Gate()});
}

void CServerDlg::OnTimer(int id) {
    if (id == kContinuousTimer)
        m_area->Continuous()->OnTimer();
    else if (id == kStatusTimer)
        m_area->UpdateStatusLine();
}

void CServerDlg::OnResetCounters() {
    m_area->ResetCounter();
    m_sentLine->Reset();
}

bool CServerDlg::eventFilter(QObject* watched, QEvent* event) {
    // Long tips are broken into lines as on the other pages.
    if (uikit::ShowWrappedTip(watched, event, uikit::kTipWidth))
        return true;
    if (event->type() == QEvent::MouseButtonDblClick && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == m_ui->id1016->viewport()) {
            ClearLog();
            FlushLog();
            return true;
        }
        if (watched == m_ui->id1015->viewport()) {
            m_sendFile->LoadSendFile();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
