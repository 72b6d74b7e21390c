#pragma once

#include <functional>

#include <QObject>
#include <QString>
#include <QStringList>

class QPlainTextEdit;
class QTimer;

namespace uikit {

/// Appends lines to a read-only text area in batches (at most ten repaints a second) and keeps
/// only its last lines, so a fast stream never freezes the window. Each line is shown and then
/// scrolled into view, as if appended one by one.
class LogView : public QObject {
public:
    // A batch costs a repaint of the area and its scroll bar whatever it holds: at hundreds of
    // lines a second that, not the lines, was most of the window thread's time.
    static constexpr int kBatchMs = 100;

    LogView(QPlainTextEdit* edit, int maxLines, QObject* parent = nullptr);

    /// Queues text of one or more lines; "\r\n" or "\n" ends a line.
    void Append(const QString& text);
    /// Shows everything queued now.
    void Flush();
    /// Runs after every flush that showed something, so a window can refresh its counters with
    /// the same repaint.
    void SetFlushHook(std::function<void()> hook) { m_flushHook = std::move(hook); }
    void Clear();
    /// The shown text after a flush, lines ended by "\r\n" as they were appended.
    QString Text();

private:
    QPlainTextEdit* m_edit;
    QTimer* m_timer;
    QString m_pending;
    std::function<void()> m_flushHook;
    int m_maxBlocks;
};

}  // namespace uikit
