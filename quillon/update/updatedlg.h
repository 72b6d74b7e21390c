#pragma once

#include <atomic>
#include <memory>

#include <QDialog>

#include "backgroundtask.h"
#include "handover.h"
#include "softsettings.h"

namespace Ui {
class CUpdateDlg;
}

/// The download dialog: fetches the program's archive "Plenmoor.rar" from the chosen server into
/// the current directory with size, progress and speed. The download runs on a task of its own
/// that reaches the controls only through posted calls.
class CUpdateDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDialogId = 181;

    explicit CUpdateDlg(const quillon::UpdateServerSettings& servers, QWidget* parent = nullptr);
    /// Stops a running download and waits for it.
    ~CUpdateDlg() override;

    /// 1007 "启动下载": starts the download from the chosen server; ignored while one runs.
    void OnStart();
    /// 1012 "停止下载": the download stops after the block it is reading.
    void OnStop();
    bool IsDownloading() const { return m_task.IsRunning(); }

    /// The longest silence of the server before the download fails.
    void SetTransferTimeout(int ms) { m_transferTimeoutMs = ms; }

    /// Closing stops the download and waits until it has ended.
    void done(int result) override;

private:
    void ShowHead(qint64 size, const QByteArray& lastModified);
    void ShowProgress(qint64 total, qint64 size, qint64 elapsedMs);
    /// After a download that got an answer; size as announced.
    void ShowEnd(bool finished, qint64 size);
    void StopAndWait();

    std::unique_ptr<Ui::CUpdateDlg> m_ui;
    const quillon::UpdateServerSettings m_servers;
    uikit::HandOver m_window;
    quillon::BackgroundTask m_task;
    int m_transferTimeoutMs;
    int m_progressScale = 1;  // bytes per step of the progress bar
    // The latest figures of the task; at most one showing of them waits in the window's queue.
    struct Progress {
        std::atomic<qint64> total{0};
        std::atomic<qint64> size{-1};
        std::atomic<qint64> elapsedMs{0};
        std::atomic<bool> queued{false};
    } m_progress;
};
