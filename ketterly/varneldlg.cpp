#include "varneldlg.h"

#include <algorithm>
#include <cstdlib>

#include <QCoreApplication>
#include <QFile>

#include "batchedhandover.h"
#include "codepage.h"
#include "dropdowncombo.h"
#include "handover.h"
#include "logview.h"
#include "messagebox.h"
#include "numberedtimers.h"
#include "portlist.h"
#include "portreturn.h"
#include "serialport.h"
#include "serialports.h"
#include "tcpclientlink.h"
#include "tcpsocket.h"
#include "ui_varneldlg.h"
#include "window.h"

namespace {

const int kBaudRates[] = {4800, 9600, 19200, 38400, 57600, 115200};

// The kinds of server notification in the window's queue. A data notification's kind is the
// command byte the loop thread answered, or kDataNotification when it answered none.
constexpr int kLinkNotification = -1;
constexpr int kDataNotification = 0;
// Room for a few rounds of full receives from every board; a server that gets ahead of the
// window by more waits for it, as it did when each notification was handed over on its own.
constexpr std::size_t kServerQueueBytes = 1 << 20;

// The number written in an editable list box, read as the system's atoi reads it.
int NumberIn(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    return std::atoi(s.c_str());
}

}  // namespace

CVarnelDlg::CVarnelDlg(QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::CVarnelDlg>()),
      m_serialHandOver(new uikit::HandOver(this)),
      m_serverQueue(new uikit::BatchedHandOver(uikit::LogView::kBatchMs, kServerQueueBytes, this)),
      m_clientHandOver(new uikit::HandOver(this)),
      m_serial(std::make_unique<CSerialPort>()),
      m_client(std::make_unique<TcpClientLink>(m_clientHandOver)) {
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    uikit::ApplyAutomationIds(this);
    uikit::SetProgramIcon(this, uikit::ToolkitProgramIcon(QStringLiteral("ketterly")));
    m_log = new uikit::LogView(m_ui->id1006, kReceiveLines, this);
    // The counters are shown with the receive lines they belong to, in the same batch.
    m_log->SetFlushHook([this] {
        if (m_countsDirty)
            ShowCounts();
    });
    m_timers = new uikit::NumberedTimers([this](int id) { OnTimer(id); }, this);
    // A board whose USB link is pulled and plugged back is waited for and reopened.
    m_serial->KeepThroughUnplug([this](CSerialPort::LinkChange change, const std::string& name) {
        AppendLine(QString::fromStdString(change == CSerialPort::LinkChange::Lost ? platform::PortLostText(name)
                                                                                  : platform::PortBackText(name)) +
                   QStringLiteral("\r\n"));
    });
    m_serverQueue->SetHandler(
        [this](int kind, const char* buffer, int length) { OnServerNotification(kind, buffer, length); });
    m_serverQueue->SetBatchHook([this] { OnServerBatch(); });

    connect(m_ui->id1001, &uikit::DropDownComboBox::aboutToDropDown, this, &CVarnelDlg::RebuildPortList);
    connect(m_ui->id1000, &QPushButton::clicked, this, &CVarnelDlg::OnSerialOpenClose);
    connect(m_ui->id1002, &QPushButton::clicked, this, &CVarnelDlg::OnServerStartStop);
    connect(m_ui->id1020, &QPushButton::clicked, this, &CVarnelDlg::OnClientConnect);
    connect(m_ui->id1005, &QPushButton::clicked, this, &CVarnelDlg::OnSend);
    connect(m_ui->id1003, &QPushButton::clicked, this, &CVarnelDlg::OnClearReceive);
    connect(m_ui->id1004, &QPushButton::clicked, this, &CVarnelDlg::OnClearSend);
    for (QPushButton* button : {m_ui->id1013, m_ui->id1014, m_ui->id1015, m_ui->id1016, m_ui->id1017, m_ui->id1018}) {
        const int id = button->objectName().mid(2).toInt();
        connect(button, &QPushButton::clicked, this, [this, id] { OnLockCommand(id); });
    }

    // Start-up: ports, baud 9600, values, address and channel lists, header, timers.
    RebuildPortList();
    m_ui->id1023->setCurrentIndex(1);
    for (int i = 0; i <= 15; ++i)
        m_ui->id1011->addItem(QString::asprintf("%02d", i));
    for (int i = 1; i <= 24; ++i)
        m_ui->id1012->addItem(QString::asprintf("%02d", i));
    // A typed number is taken as typed: no completion ("1" must not become "10") and no new
    // entry in the list.
    for (QComboBox* box : {m_ui->id1011, m_ui->id1012}) {
        box->setCompleter(nullptr);
        box->setInsertPolicy(QComboBox::NoInsert);
    }
    m_ui->id1011->setCurrentIndex(0);
    m_ui->id1012->setCurrentIndex(0);
    m_devices.Clear();
    ShowCounts();
    LoadFrameHeader();
    m_timers->Set(kHeartbeatTimer, 1000);
}

CVarnelDlg::~CVarnelDlg() {
    // Every worker may be waiting for this window: release them before the transports wait.
    m_serialHandOver->Interrupt();
    m_serverQueue->Close();
    m_clientHandOver->Interrupt();
    m_serial.reset();
    m_client.reset();
    if (m_server) {
        m_server->Stop();
        m_server->ClearListening();
        m_server.reset();
    }
}

void CVarnelDlg::LoadFrameHeader() {
    QFile file(QStringLiteral("config.ini"));
    if (!file.open(QIODevice::ReadOnly)) {
        uikit::ShowMessage(this, QStringLiteral("缺少配置文件，请联系厂商！"), uikit::MessageKind::Warning);
        return;
    }
    const QByteArray head = file.read(100);
    if (ketterly::LoadFrameHeader(head.toStdString(), m_header) != ketterly::HeaderLoad::Loaded)
        uikit::ShowMessage(this, QStringLiteral("配置文件错误！"), uikit::MessageKind::Warning);
}

void CVarnelDlg::RebuildPortList() {
    m_ui->id1001->clear();
    m_portPaths.clear();
    for (const auto& port : platform::ListSerialPorts()) {
        uikit::AddPortItem(m_ui->id1001, port);
        m_portPaths.push_back(port.path);
    }
    m_ui->id1001->setCurrentIndex(m_portPaths.empty() ? -1 : 0);
}

void CVarnelDlg::OnSerialOpenClose() {
    if (m_serialOpen) {
        m_serial->Close();
        m_ui->id1000->setText(QStringLiteral("打开串口"));
        m_serialOpen = false;
        SetTransportControls();
        return;
    }
    const int baudIndex = m_ui->id1023->currentIndex();
    if (baudIndex < 0) {
        uikit::ShowMessage(this, QStringLiteral("请选择波特率！"), uikit::MessageKind::Warning);
        return;
    }
    const int portIndex = m_ui->id1001->currentIndex();
    const bool opened =
        portIndex >= 0 && portIndex < static_cast<int>(m_portPaths.size()) &&
        m_serial->Initialise(
            m_serialHandOver,
            [this](const std::uint8_t* bytes, std::size_t count, int port) { OnSerialBytes(bytes, count, port); },
            portIndex + 1, m_portPaths[static_cast<std::size_t>(portIndex)], kBaudRates[baudIndex],
            [this](const std::string& text) {
                uikit::ShowMessage(nullptr, QString::fromStdString(text), uikit::MessageKind::Error, QMessageBox::Ok,
                                   QStringLiteral("Application Error"));
            });
    if (!opened) {
        uikit::ShowMessage(this, QStringLiteral("没有发现此串口或被占用！"), uikit::MessageKind::Warning);
        return;
    }
    m_serial->StartMonitor();
    m_ui->id1000->setText(QStringLiteral("关闭串口"));
    m_serialOpen = true;
    SetTransportControls();
    m_burst.Clear();
}

void CVarnelDlg::OnSerialBytes(const std::uint8_t* bytes, std::size_t count, int portNumber) {
    if (portNumber < 1 || portNumber > 255)
        return;
    for (std::size_t i = 0; i < count; ++i) {
        if (auto full = m_burst.Add(bytes[i]))
            ShowBurst(*full);
    }
    if (m_burst.Pending() && !m_timers->IsActive(kBurstTimer))
        m_timers->Set(kBurstTimer, 10);
}

void CVarnelDlg::ShowBurst(const lockproto::Bytes& burst) {
    AppendDataLine(QStringLiteral("-接收: "), burst.data(), burst.size());
    m_receivedCount += static_cast<long long>(burst.size());
    CountsChanged();
}

void CVarnelDlg::OnTimer(int id) {
    if (id == kBurstTimer) {
        if (auto burst = m_burst.Tick())
            ShowBurst(*burst);
        // The 10 ms tick only runs while a burst waits, so an idle console costs nothing.
        if (!m_burst.Pending())
            m_timers->Kill(kBurstTimer);
    } else if (id == kHeartbeatTimer) {
        // What the boards sent up to now counts before any of them is timed out.
        m_serverQueue->Drain();
        for (int slot : m_devices.Tick()) {
            RebuildClientList();
            if (m_server) {
                m_server->DisconnectClient(slot);
                m_closedHere[static_cast<std::size_t>(slot)] = true;
            }
            AppendLine(QStringLiteral("心跳超时，强制设备离线\r\n"));
        }
    }
}

void CVarnelDlg::OnServerStartStop() {
    if (m_serverRunning) {
        StopServer();
        m_ui->id1002->setText(QStringLiteral("创建端口"));
        SetTransportControls();
        return;
    }
    m_devices.Clear();
    RebuildClientList();
    auto server = std::make_unique<CTCPSocket>(kServerSlots, true);
    if (!server->Listen(m_ui->id1010->value())) {
        uikit::ShowMessage(this, QStringLiteral("创建服务器出错!"), uikit::MessageKind::Error);
        return;
    }
    // Both run on the server's loop thread. A heartbeat or registration is answered right there,
    // so a board hears back at once whatever the window is busy with; the window shows the chunk
    // and the reply with the next batch.
    const auto link = [this](const char* buffer, int length, void*) {
        m_serverQueue->Push(kLinkNotification, buffer, length);
    };
    const lockproto::FrameHeader header = m_header;
    CTCPSocket* socket = server.get();
    const auto data = [this, header, socket](const char* buffer, int length, void*) {
        std::optional<lockproto::LockCommand> command;
        if (length >= CTCPSocket::kDataHeaderSize && buffer[0] == 'S')
            command = ketterly::AnsweredCommand(reinterpret_cast<const std::uint8_t*>(buffer + CTCPSocket::kDataHeaderSize),
                                                static_cast<std::size_t>(length - CTCPSocket::kDataHeaderSize));
        // Queued first: once a board has its reply, the window's next batch (or tick) holds the chunk.
        const int kind = command ? static_cast<int>(*command) : kDataNotification;
        if (!m_serverQueue->Push(kind, buffer, length) || !command)
            return;
        const lockproto::Bytes reply = lockproto::BuildServerReply(header, static_cast<std::uint8_t>(*command));
        // A reply that cannot go is dropped.
        socket->Send(ketterly::ParseSlotText(buffer + 16), reply.data(), reply.size());
    };
    std::fill(m_closedHere.begin(), m_closedHere.end(), false);
    m_serverQueue->Open();
    if (!server->Start(link, data, this, CTCPSocket::Serving::OwnThread)) {
        uikit::ShowMessage(this, QStringLiteral("启动服务出错!"), uikit::MessageKind::Error);
        return;
    }
    m_server = std::move(server);
    m_serverRunning = true;
    m_ui->id1002->setText(QStringLiteral("关闭端口"));
    SetTransportControls();
}

void CVarnelDlg::StopServer() {
    m_serverQueue->Close();  // a loop thread waiting for room in the queue ends at once
    if (m_server) {
        m_server->Stop();
        m_server->ClearListening();
        m_server.reset();
    }
    // What was received, and answered, before the stop is still shown.
    m_serverQueue->Drain();
    m_serverRunning = false;
    // Boards of a stopped server are gone; keeping their records would only time them out later.
    m_devices.Clear();
    RebuildClientList();
}

void CVarnelDlg::OnServerNotification(int kind, const char* buffer, int length) {
    if (kind == kLinkNotification)
        OnLinkNotification(buffer, length);
    else if (kind == kDataNotification)
        OnDataNotification(buffer, length, std::nullopt);
    else
        OnDataNotification(buffer, length, static_cast<lockproto::LockCommand>(kind));
}

void CVarnelDlg::OnServerBatch() {
    // The client list is built once for all the boards of a batch, and shown with its lines.
    if (m_clientListDirty)
        RebuildClientList();
    m_log->Flush();
}

void CVarnelDlg::OnLinkNotification(const char* buffer, int length) {
    if (length < CTCPSocket::kLinkNotificationSize - 1 || buffer[0] != 'S')
        return;
    const int slot = ketterly::ParseSlotText(buffer + 17);
    if (slot < 0 || slot >= kServerSlots)
        return;
    if (buffer[16] == 'C') {
        m_closedHere[static_cast<std::size_t>(slot)] = false;
        m_devices.Connected(slot, ketterly::ParseAddressText(buffer + CTCPSocket::kAddressOffset));
        m_clientListDirty = true;
        AppendLine(QStringLiteral("设备上线\r\n"));
    } else if (!m_closedHere[static_cast<std::size_t>(slot)]) {
        m_devices.Lost(slot);
        m_clientListDirty = true;
        AppendLine(QStringLiteral("设备离线\r\n"));
    }
}

void CVarnelDlg::OnDataNotification(const char* buffer, int length, std::optional<lockproto::LockCommand> answered) {
    if (length < CTCPSocket::kDataHeaderSize || buffer[0] != 'S')
        return;
    const int slot = ketterly::ParseSlotText(buffer + 16);
    if (slot < 0 || slot >= kServerSlots || m_closedHere[static_cast<std::size_t>(slot)])
        return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer + CTCPSocket::kDataHeaderSize);
    const auto count = static_cast<std::size_t>(length - CTCPSocket::kDataHeaderSize);
    // Stamped with the moment the loop thread got the chunk, not the later one of its batch.
    const timespec arrived = m_serverQueue->ArrivedAt();
    AppendDataLine(QStringLiteral("-%1接收: ").arg(slot), bytes, count, &arrived);
    m_receivedCount += static_cast<long long>(count);
    m_devices.Heard(slot);

    // The server's loop thread has sent the reply already.
    if (answered) {
        if (*answered == lockproto::LockCommand::Heartbeat) {
            AppendLine(QStringLiteral("服务器自动回复心跳\r\n"));
        } else {
            AppendLine(QStringLiteral("服务器自动回复注册\r\n"));
            m_devices.SetDeviceId(slot, lockproto::RegistrationDeviceId(bytes, count));
            m_clientListDirty = true;
        }
    }
    CountsChanged();
}

void CVarnelDlg::RebuildClientList() {
    m_clientListDirty = false;
    std::vector<std::string> entries = m_devices.Entries();
    std::sort(entries.begin(), entries.end());  // the list keeps its entries sorted as text
    m_ui->id1019->clear();
    for (const auto& entry : entries)
        m_ui->id1019->addItem(platform::DecodeText(QByteArray::fromStdString(entry)));
    m_ui->id1019->setCurrentIndex(entries.size() == 1 ? 0 : -1);
}

void CVarnelDlg::OnClientConnect() {
    if (m_clientConnected) {
        m_clientConnected = false;
        m_client->Disconnect();
        m_ui->id1020->setText(QStringLiteral("连接服务器"));
        SetTransportControls();
        return;
    }
    m_ui->id1020->setText(QStringLiteral("连接中……"));
    int error = 0;
    const bool connected = m_client->Connect(
        m_ui->id1021->text().trimmed().toStdString(), static_cast<std::uint16_t>(m_ui->id1022->value()),
        kConnectTimeoutMs, [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }, error);
    if (!connected) {
        uikit::ShowMessage(this, QStringLiteral("连接服务器失败！"), uikit::MessageKind::Warning, QMessageBox::Ok,
                           QStringLiteral("提示"));
        m_ui->id1020->setText(QStringLiteral("连接服务器"));
        return;
    }
    m_clientConnected = true;
    m_client->Start([this](const std::uint8_t* bytes, std::size_t count) { OnClientData(bytes, count); });
    m_ui->id1020->setText(QStringLiteral("断开服务器"));
    SetTransportControls();
}

void CVarnelDlg::OnClientData(const std::uint8_t* bytes, std::size_t count) {
    AppendDataLine(QStringLiteral("-接收: "), bytes, count);
    m_receivedCount += static_cast<long long>(count);
    CountsChanged();
}

void CVarnelDlg::OnSend() {
    // The send area's text as the system's edit control holds it: GBK bytes, CRLF line breaks.
    QString typed = m_ui->id1007->toPlainText();
    typed.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    lockproto::Bytes bytes = ketterly::ParseSendText(platform::EncodeText(typed).toStdString());
    if (m_ui->id1024->isChecked())
        bytes = lockproto::FillChecksum(bytes.data(), bytes.size());

    if (m_serialOpen) {
        m_serial->RequestWrite(bytes.data(), bytes.size());
    } else if (m_serverRunning) {
        if (m_ui->id1019->currentIndex() < 0) {
            uikit::ShowMessage(this, QStringLiteral("请选择TCP客户端！"), uikit::MessageKind::Warning);
            return;
        }
        const int slot = ketterly::SlotOfEntry(m_ui->id1019->currentText().toStdString());
        if (m_server && m_server->IsInUse(slot))
            m_server->Send(slot, bytes.data(), bytes.size());
    } else if (m_clientConnected) {
        m_client->Send(bytes.data(), bytes.size());
    } else {
        uikit::ShowMessage(this, QStringLiteral("请先打开串口或TCP端口！"), uikit::MessageKind::Warning);
        return;
    }
    AppendDataLine(QStringLiteral("-发送: "), bytes.data(), bytes.size());
    m_sentCount += static_cast<long long>(bytes.size());
    CountsChanged();
}

void CVarnelDlg::OnLockCommand(int buttonId) {
    using lockproto::LockCommand;
    struct Button {
        int id;
        LockCommand command;
        bool withChannel;
    };
    static const Button kButtons[] = {
        {1013, LockCommand::OpenLock, true},     {1014, LockCommand::ReadLockState, true},
        {1015, LockCommand::OpenAllLocks, false}, {1016, LockCommand::ReadAllLocks, false},
        {1017, LockCommand::OutputOn, true},     {1018, LockCommand::OutputOff, true},
    };
    const auto* button = std::find_if(std::begin(kButtons), std::end(kButtons),
                                      [buttonId](const Button& b) { return b.id == buttonId; });
    if (button == std::end(kButtons))
        return;
    if (buttonId == 1017 && !m_outputWarningShown) {
        m_outputWarningShown = true;
        uikit::ShowMessage(this, QStringLiteral("该功能将对锁接口持续通电，此时对应锁接口不能接普通快递柜锁！"),
                           uikit::MessageKind::Warning);
    }
    const auto channel = static_cast<std::uint8_t>(NumberIn(m_ui->id1012->currentText()));
    const auto address = static_cast<std::uint8_t>(NumberIn(m_ui->id1011->currentText()));
    const lockproto::Bytes frame = lockproto::BuildLockFrame(m_header, address, static_cast<std::uint8_t>(button->command),
                                                             &channel, button->withChannel ? 1 : 0);
    m_ui->id1007->setPlainText(QString::fromStdString(ketterly::HexText(frame.data(), frame.size())));
    // As a posted press of the send button: the ordinary send path takes it from here.
    QMetaObject::invokeMethod(this, &CVarnelDlg::OnSend, Qt::QueuedConnection);
}

void CVarnelDlg::OnClearReceive() {
    m_log->Clear();
    m_receivedCount = 0;
    ShowCounts();
}

void CVarnelDlg::OnClearSend() {
    m_ui->id1007->clear();
    m_sentCount = 0;
    ShowCounts();
}

QString CVarnelDlg::ReceiveText() {
    return m_log->Text();
}

void CVarnelDlg::AppendDataLine(const QString& tag, const std::uint8_t* bytes, std::size_t count, const timespec* at) {
    const std::string stamp = at ? m_stampClock.Stamp(at->tv_sec, at->tv_nsec) : m_stampClock.Now();
    AppendLine(QString::fromLatin1(stamp) + tag + QString::fromLatin1(ketterly::HexText(bytes, count)) + QStringLiteral("\r\n"));
}

void CVarnelDlg::AppendLine(const QString& text) {
    m_log->Append(text);
}

void CVarnelDlg::CountsChanged() {
    m_countsDirty = true;  // every change comes with a log line, whose flush shows it
}

void CVarnelDlg::ShowCounts() {
    m_countsDirty = false;
    m_ui->id1008->setText(QStringLiteral("接收区：已接收%1字节").arg(m_receivedCount));
    m_ui->id1009->setText(QStringLiteral("发送区：已发送%1字节").arg(m_sentCount));
}

void CVarnelDlg::SetTransportControls() {
    // While one transport is active the other two cannot be started.
    m_ui->id1001->setEnabled(!m_serialOpen);
    m_ui->id1000->setEnabled(!m_serverRunning && !m_clientConnected);
    m_ui->id1010->setEnabled(!m_serverRunning);
    m_ui->id1002->setEnabled(!m_serialOpen && !m_clientConnected);
    m_ui->id1021->setEnabled(!m_clientConnected);
    m_ui->id1022->setEnabled(!m_clientConnected);
    m_ui->id1020->setEnabled(!m_serialOpen && !m_serverRunning);
}
