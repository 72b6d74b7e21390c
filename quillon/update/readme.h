#pragma once

#include <memory>

#include <QWidget>

#include "backgroundtask.h"
#include "handover.h"
#include "softsettings.h"

class QLabel;

namespace Ui {
class CReadMe;
}
namespace uikit {
class NumberedTimers;
}

/// The page "升级与配置": version information, the maker's links, the version check with the
/// download dialog, and (with automatic update checks on) an information text and a picture
/// fetched from the primary update server by two tasks that take the page lock in turn.
class CReadMe : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDialogId = 132;
    /// Fires once, 3 s after the page started, and starts the info and picture tasks.
    static constexpr int kFetchTimer = 1;
    static constexpr int kFetchDelayMs = 3000;

    /// Reads AutoUpdate and the update servers (they act from this start on).
    explicit CReadMe(QWidget* parent = nullptr);
    /// Stops the tasks and waits for them.
    ~CReadMe() override;

    void OnTimer(int id);
    /// 1014 "版本信息".
    void OnVersionInfo();
    /// 1013 "下载新版本": checks the primary, then the secondary server, on a task; the answer
    /// comes back to the window. Ignored while a check runs.
    void OnDownloadNew();
    /// 1007 "软件配置".
    void OnSoftConfigure();

    /// True while a fetch task or the version check runs.
    bool IsBusy() const;
    const uikit::NumberedTimers& Timers() const { return *m_timers; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StartFetchTasks();
    void ShowVersionResult(int result);
    void OpenLinksOf(QLabel* label);

    std::unique_ptr<Ui::CReadMe> m_ui;
    quillon::UpdateServerSettings m_servers;
    uikit::NumberedTimers* m_timers;
    uikit::HandOver m_window;
    quillon::TaskLock m_pageLock;
    quillon::BackgroundTask m_infoTask;
    quillon::BackgroundTask m_pictureTask;
    quillon::BackgroundTask m_checkTask;
};
