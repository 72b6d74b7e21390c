#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "lockframe.h"
#include "tcpsocket.h"

namespace uikit {
class HandOver;
class NumberedTimers;
}  // namespace uikit

/// The values the user sets before and during a test (the window's edits).
struct TestValues {
    int servicePort = 7200;
    int boardAddress = 0;
    int channel = 1;
    int interval = 3000;  // ms between opens
    int timeout = 5000;   // ms an open waits for its acknowledgement
};

/// The stability test: a server the board under test connects to, heartbeat replies, and the
/// open-lock cycle with its counters and log. The window and the headless runner both drive it.
class StabilityTest : public QObject {
    Q_OBJECT
public:
    /// The frame header built into the program; boards under test must carry the same.
    static constexpr lockproto::FrameHeader kFrameHeader{'L', 'O', 'C', 'K'};
    static constexpr int kSlots = 100;
    static constexpr int kPaceTimer = 1;
    static constexpr int kTimeoutTimer = 2;

    enum class BoardType { FourG, Rs485 };
    enum class CreateResult { Created, AlreadyCreated, ListenFailed, StartFailed };

    explicit StabilityTest(QObject* parent = nullptr);
    ~StabilityTest() override;

    /// Called whenever the test takes the current values (the window reads its edits here).
    void SetValueSource(std::function<void(TestValues&)> source) { m_valueSource = std::move(source); }
    TestValues& Values() { return m_values; }

    CreateResult CreatePort(BoardType type);
    /// Starts the test when stopped, stops it when running.
    void StartStop();
    void OnTimer(int id);
    void OnLinkNotification(const char* buffer, int length);
    void OnDataNotification(const char* buffer, int length);
    /// Builds the 9-byte frame, sends it to the board in slot 0 if there is one, and logs it.
    void SendFrame(std::uint8_t address, std::uint8_t command, std::uint8_t data);
    void ClearLog();
    /// The end of a run: an open still waiting for its acknowledgement counts as an error now,
    /// as its timeout would have counted it.
    void SettlePendingOpen();
    /// Writes the log text unchanged in GBK (CRLF line ends, no byte order mark).
    bool SaveLog(const QString& path) const;

    int Opens() const { return m_opens; }
    int Acknowledgements() const { return m_acknowledgements; }
    int Errors() const { return m_errors; }
    int Heartbeats() const { return m_heartbeats; }
    /// Boards that connected since the program started.
    int BoardsConnected() const { return m_boardsConnected; }
    bool IsReady() const { return m_ready; }
    bool IsRunning() const { return m_running; }
    bool IsPortCreated() const { return m_portCreated; }
    const QString& LogText() const { return m_log; }
    /// Whether log lines are kept for the log area and SaveLog (they always go out as LogAppended);
    /// a long headless run that saves no log keeps none, so its memory does not grow.
    void SetKeepsLog(bool keep) { m_keepsLog = keep; }
    /// The monotonic clock the events below are stamped with, in µs.
    static qint64 MonotonicMicros();
    CTCPSocket& Server() { return *m_server; }
    uikit::NumberedTimers& Timers() { return *m_timers; }

signals:
    /// One log line, time stamp first, "\r\n" last.
    void LogAppended(const QString& line);
    void LogCleared();
    void CountersChanged();
    void RunningChanged(bool running);
    /// A board disconnected while the test ran; the test is being stopped.
    void BoardLost();
    /// The events a measuring runner follows, stamped where they happen (before they are logged).
    /// An open frame was sent at sentUs; delivered is false when no board sat in slot 0.
    void OpenSent(qint64 sentUs, bool delivered);
    /// A valid OpenLock frame from a chunk received at receivedUs; waiting: an open waited for it.
    void OpenAcknowledged(qint64 receivedUs, bool waiting);
    void OpenTimedOut();
    void HeartbeatReceived(qint64 receivedUs);
    /// A board connected or disconnected; the address is the notification's without its padding blanks.
    void LinkChanged(const QString& address, int slot, bool connected);
    /// A valid registration frame: the 8 bytes of the device id it carries.
    void Registered(int slot, const QByteArray& deviceId);

private:
    void TakeValues();
    void Log(const QString& text);
    void StopAfterLostBoard();

    TestValues m_values;
    std::function<void(TestValues&)> m_valueSource;
    int m_opens = 0;
    int m_acknowledgements = 0;
    int m_errors = 0;
    int m_heartbeats = 0;
    int m_boardsConnected = 0;
    bool m_ready = false;
    bool m_running = false;
    bool m_portCreated = false;
    bool m_keepsLog = true;
    QString m_log;

    uikit::HandOver* m_handOver;
    uikit::NumberedTimers* m_timers;
    std::unique_ptr<CTCPSocket> m_server;
};
