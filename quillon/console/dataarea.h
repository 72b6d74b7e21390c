#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "codepage.h"
#include "dataareacore.h"

class CMenuEdit;
class MonitorSink;
class QCheckBox;
class QFile;
class QLineEdit;
class QWidget;

namespace uikit {
class NumberedTimers;
}

namespace quillon {

class ContinuousSend;
class DataAreaSentLine;
class DataAreaView;

/// One receive area of a data page with everything around it: the receive edit and its menu,
/// the status line and counters, the output and record files, the copies for the monitor window,
/// the send conversion, the page's sent line and the area's continuous sending.
/// All calls belong on the window thread; a page whose data arrives on other threads hands each
/// chunk over first.
class DataArea : public QObject {
    Q_OBJECT
public:
    /// Line width assumed for the line cap until the edit has been shown.
    static constexpr int kAssumedColumns = 100;

    /// The area's controls come from the page's form; sentLine is the page's and may be shared
    /// by both areas of a page.
    DataArea(AreaKind kind, CMenuEdit* edit, QWidget* statusControl, DataAreaSentLine* sentLine = nullptr,
             QObject* parent = nullptr);
    ~DataArea() override;

    const DataAreaValues& Values() const { return m_core.Values(); }
    CMenuEdit* Edit() const { return m_edit; }

    /// Receive processing of one chunk, received ageMs milliseconds ago (its time for the frame
    /// line break).
    void Receive(const std::uint8_t* bytes, std::size_t count, qint64 ageMs = 0);
    /// The server page's receive processing with "显示IP" on: the sender goes in front.
    void ReceiveFrom(const std::uint8_t* bytes, std::size_t count, const QString& address, int port);

    /// A transport that keeps received chunks until its owner takes them: the area has them taken
    /// (handed to Receive) before anything that changes or shows what was received, so they are
    /// handled in order with everything the user does. timesNeeded, when given, is told now and at
    /// every change whether the area shows where chunks end or when they arrived (ChunkTimesShown).
    void SetWaitingChunks(std::function<void()> take, std::function<void(bool)> timesNeeded = {});
    /// True while the frame line break, the monitor window or the output file shows where each
    /// chunk ends or when it arrived; otherwise only the bytes and their order show.
    bool ChunkTimesShown() const;
    /// Has the waiting chunks taken now.
    void TakeWaiting();

    void SetHexDisplay(bool on);
    bool HexDisplay() const { return m_core.HexDisplay(); }
    void SetFrameBreak(bool on, int intervalMs);
    /// The ANSI code page of the received text, the files and the send conversion.
    void SetCodePage(platform::CodePage page);
    platform::CodePage CodePage() const { return m_codePage; }
    /// The monitor window that gets copies of the traffic; null for none.
    void SetMonitor(MonitorSink* monitor);
    MonitorSink* Monitor() const { return m_monitor; }
    /// The millisecond clock of the frame line break (a monotonic one unless a test sets another).
    void SetClock(std::function<qint64()> nowMs) { m_clock = std::move(nowMs); }

    /// The transport was opened or closed: the speed starts again, the monitor is told, and
    /// continuous sending follows.
    void SetTransportOpen(bool open);
    bool TransportOpen() const { return m_open; }
    /// The page's status timer, every 100 ms while the transport is open.
    void UpdateStatusLine();
    /// Shows the status line for the current counts and switches.
    void ShowStatusLine();
    QString StatusText() const;
    /// The counter reset: the total received goes to 0 and the reset text is shown.
    void ResetCounter();

    /// The bytes a send text stands for (hexadecimal, or the ANSI bytes of the text).
    QByteArray SendBytes(const QString& text, bool hex) const;
    /// Bytes were sent: they are counted on the page's sent line.
    void AddSent(qint64 count);
    /// Bytes were sent: the monitor gets a copy and they are counted.
    void Sent(const std::uint8_t* bytes, std::size_t count);

    /// How a transport tells how a send it took ended: its bytes, how many went out, 0 or the
    /// line's error.
    using SendReport = std::function<void(const std::uint8_t* bytes, std::size_t written, int error)>;
    /// Takes the bytes to send and reports them later; false when it refused them.
    using QueuedWrite = std::function<bool(const std::uint8_t* bytes, std::size_t count, SendReport report)>;
    /// The page's send command through a transport that queues its sends: no tick starts another
    /// send until the transport reports this one, and only a send that went out whole is counted
    /// and copied to the monitor window. A refused send counts nothing.
    bool SendQueued(const QByteArray& bytes, const QueuedWrite& write);

    /// Hooks up the area's continuous sending; its sendNow() signal asks the page to send.
    ContinuousSend* AttachContinuousSend(QCheckBox* box, QLineEdit* intervalEdit, uikit::NumberedTimers* timers,
                                         int timerId);
    ContinuousSend* Continuous() const { return m_continuous; }

    /// The context-menu commands by number (clear, pause, output, browse).
    void OnMenuCommand(int id);
    void Clear();
    void TogglePause();
    void ToggleOutput();
    void BrowseOutputFile();
    /// The double-click: the whole text goes to the record file.
    void SaveRecordFile();

    /// Texts the page shows itself (notices, results), outside receive processing.
    void SetText(const QString& text);
    void AppendText(const QString& text);
    /// The area's text as received, CR LF line ends included.
    QString Text() const;
    /// Shows everything received so far in the edit now instead of with the next batch.
    void FlushView();

    bool Paused() const { return m_core.Paused(); }
    bool OutputOn() const { return m_core.OutputOn(); }
    qint64 Total() const { return m_core.Total(); }
    qint64 Speed() const { return m_core.Speed(); }

signals:
    /// Continuous sending asks for the page's send command.
    void sendNow();

private:
    void Show(const ChunkText& chunk);
    void WriteOutput(const QByteArray& bytes);
    void CloseOutput();
    void UpdateWrapColumns();
    void TellChunkTimes();
    QString FileInCurrentDir(const char* name) const;

    DataAreaCore m_core;
    CMenuEdit* m_edit;
    QWidget* m_status;
    DataAreaSentLine* m_sentLine;
    DataAreaView* m_view;
    ContinuousSend* m_continuous = nullptr;
    MonitorSink* m_monitor = nullptr;
    platform::CodePage m_codePage = platform::CodePage::Gbk;
    std::function<qint64()> m_clock;
    std::function<void()> m_takeWaiting;
    std::function<void(bool)> m_chunkTimesNeeded;
    bool m_taking = false;
    std::unique_ptr<QFile> m_output;
    bool m_open = false;
};

}  // namespace quillon
