#include "stabilitytest.h"

#include <chrono>

#include <QFile>
#include <QTime>

#include "codepage.h"
#include "handover.h"
#include "numberedtimers.h"

namespace {

QString HexBytes(const std::uint8_t* bytes, std::size_t count) {
    return QString::fromLatin1(lockproto::HexText(bytes, count));
}

QString AddressText(const char* notification) {
    return QString::fromLatin1(notification + CTCPSocket::kAddressOffset, CTCPSocket::kAddressLength);
}

// The slot number written in three columns at offset in a notification.
int SlotAt(const char* notification, int offset) {
    return QByteArray(notification + offset, 3).trimmed().toInt();
}

}  // namespace

StabilityTest::StabilityTest(QObject* parent)
    : QObject(parent),
      m_handOver(new uikit::HandOver(this)),
      m_timers(new uikit::NumberedTimers([this](int id) { OnTimer(id); }, this)),
      m_server(std::make_unique<CTCPSocket>(kSlots)) {}

StabilityTest::~StabilityTest() {
    // Release any receive thread waiting on us before the server waits for its threads.
    m_handOver->Close();
    m_server.reset();
}

qint64 StabilityTest::MonotonicMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void StabilityTest::TakeValues() {
    if (m_valueSource)
        m_valueSource(m_values);
}

void StabilityTest::Log(const QString& text) {
    const QString line = QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + text + QStringLiteral("\r\n");
    if (m_keepsLog)
        m_log += line;
    emit LogAppended(line);
    emit CountersChanged();
}

StabilityTest::CreateResult StabilityTest::CreatePort(BoardType type) {
    if (m_portCreated)
        return CreateResult::AlreadyCreated;
    if (type == BoardType::Rs485) {
        m_portCreated = true;  // no transport for RS485 boards: only the caption changes
        return CreateResult::Created;
    }
    TakeValues();
    if (!m_server->Listen(m_values.servicePort))
        return CreateResult::ListenFailed;
    const auto link = [this](const char* buffer, int length, void*) {
        m_handOver->Deliver([&] { OnLinkNotification(buffer, length); });
    };
    const auto data = [this](const char* buffer, int length, void*) {
        m_handOver->Deliver([&] { OnDataNotification(buffer, length); });
    };
    if (!m_server->Start(link, data, this, CTCPSocket::Serving::CallerEventLoop)) {
        m_server->Stop();
        m_server->ClearListening();
        return CreateResult::StartFailed;
    }
    Log(QStringLiteral("服务端口创建成功"));
    m_portCreated = true;
    return CreateResult::Created;
}

void StabilityTest::StartStop() {
    if (!m_running) {
        TakeValues();
        Log(QStringLiteral("启动自动测试"));
        m_running = true;
        emit RunningChanged(true);
        m_timers->Set(kPaceTimer, m_values.interval);
        m_ready = true;
    } else {
        Log(QStringLiteral("停止自动测试"));
        m_running = false;
        emit RunningChanged(false);
        m_timers->Kill(kPaceTimer);  // a pending acknowledgement timeout still fires
    }
}

void StabilityTest::OnTimer(int id) {
    if (id == kPaceTimer) {
        if (!m_ready)
            return;
        TakeValues();
        SendFrame(static_cast<std::uint8_t>(m_values.boardAddress), static_cast<std::uint8_t>(lockproto::LockCommand::OpenLock),
                  static_cast<std::uint8_t>(m_values.channel));
        ++m_opens;
        m_timers->Set(kTimeoutTimer, m_values.timeout);
        m_ready = false;
        emit CountersChanged();
    } else if (id == kTimeoutTimer) {
        m_errors = m_opens - m_acknowledgements;
        emit OpenTimedOut();
        Log(QStringLiteral("接收超时，错误加1"));
        m_timers->Kill(kTimeoutTimer);
        m_ready = true;
    }
}

void StabilityTest::OnLinkNotification(const char* buffer, int length) {
    if (length < CTCPSocket::kLinkNotificationSize - 1 || buffer[0] != 'S')
        return;
    const bool connected = buffer[16] == 'C';
    if (connected)
        ++m_boardsConnected;
    emit LinkChanged(AddressText(buffer).remove(QLatin1Char(' ')), SlotAt(buffer, 17), connected);
    Log(AddressText(buffer) + (connected ? QStringLiteral("连接") : QStringLiteral("断开")));
    if (!connected && m_running) {
        emit BoardLost();
        // As a posted press of the stop button, but one that only ever stops: two boards lost in
        // one test must not start it again.
        QMetaObject::invokeMethod(this, &StabilityTest::StopAfterLostBoard, Qt::QueuedConnection);
    }
}

void StabilityTest::StopAfterLostBoard() {
    if (m_running)
        StartStop();
}

void StabilityTest::OnDataNotification(const char* buffer, int length) {
    if (length < CTCPSocket::kDataHeaderSize || buffer[0] != 'S')
        return;
    const qint64 receivedUs = MonotonicMicros();
    const int slot = SlotAt(buffer, 16);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer + CTCPSocket::kDataHeaderSize);
    const auto count = static_cast<std::size_t>(length - CTCPSocket::kDataHeaderSize);
    Log(QStringLiteral("接收到来自") + AddressText(buffer) + QLatin1Char(':') + HexBytes(bytes, count));

    lockproto::WalkFrames(bytes, count, kFrameHeader, [&](const std::uint8_t* frame, std::size_t frameLength) {
        switch (static_cast<lockproto::LockCommand>(frame[6])) {
        case lockproto::LockCommand::Heartbeat:
            emit HeartbeatReceived(receivedUs);
            Log(QStringLiteral("接收心跳包，服务器自动回复"));
            SendFrame(0x00, static_cast<std::uint8_t>(lockproto::LockCommand::Heartbeat), 0x00);
            ++m_heartbeats;
            break;
        case lockproto::LockCommand::OpenLock:
            emit OpenAcknowledged(receivedUs, m_timers->IsActive(kTimeoutTimer));
            ++m_acknowledgements;
            m_timers->Kill(kTimeoutTimer);
            m_ready = true;
            break;
        case lockproto::LockCommand::Registration:
            // Not answered here: only the id is taken, for those who report on the board.
            if (frameLength >= 7 + lockproto::kDeviceIdLength)
                emit Registered(slot, QByteArray(reinterpret_cast<const char*>(frame + 7), lockproto::kDeviceIdLength));
            break;
        default:
            break;
        }
    });
    emit CountersChanged();
}

void StabilityTest::SendFrame(std::uint8_t address, std::uint8_t command, std::uint8_t data) {
    TakeValues();
    const lockproto::Bytes frame = lockproto::BuildLockFrame(kFrameHeader, address, command, &data, 1);
    // Frames go to the first board to have connected (slot 0); with none there, nothing leaves.
    const bool delivered = m_server->IsInUse(0) && m_server->Send(0, frame.data(), frame.size());
    if (command == static_cast<std::uint8_t>(lockproto::LockCommand::OpenLock))
        emit OpenSent(MonotonicMicros(), delivered);
    Log(QStringLiteral("服务器发送:") + HexBytes(frame.data(), frame.size()));
}

void StabilityTest::SettlePendingOpen() {
    if (!m_timers->IsActive(kTimeoutTimer))
        return;
    m_timers->Kill(kTimeoutTimer);
    m_errors = m_opens - m_acknowledgements;
    m_ready = true;
    emit CountersChanged();
}

void StabilityTest::ClearLog() {
    m_log.clear();
    emit LogCleared();
    emit CountersChanged();
}

bool StabilityTest::SaveLog(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = platform::EncodeText(m_log, platform::CodePage::Gbk);
    return file.write(bytes) == bytes.size();
}
