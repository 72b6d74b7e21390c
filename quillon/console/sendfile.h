#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include "sendfileblocks.h"
#include "sendgate.h"

class CProcessDlg;
class QTimer;
class QWidget;

namespace quillon {

/// The send targets of the data pages, each with its progress window and block rule.
enum class FileTarget { Serial, Tcp, Udp, Server, UsbHid };

/// "串口发送文件进度", "TCP发送文件进度", ...
QString FileProgressTitle(FileTarget target);
/// 1024-byte blocks, or the HID target's 64-byte reports.
FileBlockRule FileBlockRuleOf(FileTarget target);

/// Where a page sends its loaded file.
struct FileSendTarget {
    FileTarget target = FileTarget::Serial;
    /// Writes one block whole (the transport's own repeats and pauses included); returns the
    /// bytes written, 0 or a negative value when it failed.
    std::function<qint64(const std::uint8_t* bytes, std::size_t count)> write;
    /// Adds to the target's sent counter.
    std::function<void(qint64 count)> addSent;
    /// Instead of write, for a transport that queues its sends: takes one block and calls done
    /// with the bytes that went out once it is through (at once or later); false when it refused
    /// the block, which then counts as failed. The next block waits for done, so the line paces
    /// the file and the window never waits for it.
    std::function<bool(const std::uint8_t* bytes, std::size_t count, std::function<void(qint64 written)> done)> queue = {};
};

/// How a transport that queues its sends takes one: the bytes, and the report it runs once they
/// went out (written bytes, error 0 when all went); false when it refused them.
using QueuedSend = std::function<bool(const std::uint8_t* bytes, std::size_t count,
                                      std::function<void(const std::uint8_t* bytes, std::size_t written, int error)> report)>;
/// The target for such a transport: a block counts when it went out whole.
FileSendTarget QueuedFileTarget(FileTarget target, QueuedSend send, std::function<void(qint64 count)> addSent);

/// The file a page's send area stands for: loaded by a double-click on the send area, sent by the
/// page's next send command in blocks with a progress window, then released.
///
/// The blocks go out from the event loop, so the window stays responsive and the send can be
/// stopped by closing the progress window. While a send runs, loading and a second send are
/// refused, and the page's send gate is held: every other send of the page goes through Gate().
class SendFile : public QObject {
    Q_OBJECT
public:
    static constexpr std::uint64_t kMaxLength = 0xFFFFFFFFu;

    enum class LoadResult { Loaded, Empty, Unread, Busy };

    /// page owns the progress windows; showText puts a text (CR LF line ends) into the page's
    /// send area.
    SendFile(QWidget* page, std::function<void(const QString&)> showText);
    ~SendFile() override;

    /// The send area's double-click: asks for a file and loads it.
    LoadResult LoadSendFile();
    /// Loads the file at path as a chosen one is loaded. Unread (a cancelled dialog, a file that
    /// cannot be read whole) changes nothing.
    LoadResult Load(const QString& path);

    bool IsLoaded() const { return m_loaded; }
    bool IsSending() const { return m_plan.has_value(); }
    const QByteArray& Bytes() const { return m_bytes; }
    qint64 Length() const { return m_bytes.size(); }
    /// The text the send area shows for the file.
    const QString& MessageText() const { return m_message; }

    /// The page's send command with a file loaded: starts sending it to target. False when no
    /// file is loaded or a send is already running.
    bool SendLoadedFile(const FileSendTarget& target);
    /// Writes the next block of the running send; the last one finishes it.
    void SendNextBlock();
    /// Stops a running send after its current block; the file stays loaded for another send.
    void Cancel();
    /// Drops the file (a running send stops).
    void Release();

    /// The door every send of the page goes through; held while the file goes out.
    SendGate* Gate() const { return m_gate; }

    /// The target's progress window once it had a file send, else null.
    CProcessDlg* ProgressWindow(FileTarget target) const;

signals:
    /// A send ended: completed (the file is released) or cancelled (the file stays loaded).
    void finished(bool completed);

private:
    void OnTick();
    /// A block went out with written bytes of it (0 when it failed).
    void EndBlock(qint64 written, std::size_t size);
    void OnBlockDone(qint64 written, std::size_t size);
    void Finish();
    void StopSending();

    QWidget* m_page;
    std::function<void(const QString&)> m_showText;
    QByteArray m_bytes;
    bool m_loaded = false;
    QString m_message;

    std::map<FileTarget, QPointer<CProcessDlg>> m_progress;
    std::optional<FileBlockPlan> m_plan;
    FileSendTarget m_target;
    QTimer* m_timer;
    SendGate* m_gate;
    bool m_blockPending = false;  // a queued block's report is awaited
    unsigned m_generation = 0;    // a report of a send that was stopped is ignored
};

}  // namespace quillon
