#pragma once

#include <array>
#include <memory>
#include <vector>

#include <QDialog>
#include <QString>

#include "handover.h"

class QTabWidget;
namespace quillon {
class ShellUpdateTasks;
}
namespace uikit {
class NumberedTimers;
}

/// The assistant's main window: a tab control with the twelve pages, each built when its tab is
/// first shown and kept until the program ends.
class CQuillonDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPageCount = 12;
    static constexpr int kSerialMonitorTab = 1;
    /// With automatic update checks on: the version check 5 s after the start, the title feed
    /// 6 s after it, and the next title of the feed every 10 s.
    static constexpr int kVersionCheckTimer = 1;
    static constexpr int kTitleFeedTimer = 2;
    static constexpr int kTitleTimer = 3;
    static constexpr int kVersionCheckDelayMs = 5000;
    static constexpr int kTitleFeedDelayMs = 6000;
    static constexpr int kTitlePeriodMs = 10000;

    explicit CQuillonDlg(QWidget* parent = nullptr);
    ~CQuillonDlg() override;

    /// Shows the page of the given tab (built now if it was not yet) and hides the others; other
    /// indices change nothing.
    void OnSelectionChange(int index);
    /// The page of the tab, built now if it was not yet.
    QWidget* Page(int tab);
    /// The page of the tab once it was built, else null.
    QWidget* BuiltPage(int tab) const;
    QTabWidget* Tabs() const { return m_tabs; }

    void OnTimer(int id);
    const uikit::NumberedTimers& Timers() const { return *m_timers; }
    /// True while the version check or the title feed runs.
    bool UpdateTasksRunning() const;

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* CreatePage(int dialogId);
    QWidget* EnsurePage(int tab);
    void StartUpdateTasks();
    void RotateTitles(const std::vector<QString>& titles);
    void DockMonitorPreview();

    QTabWidget* m_tabs;
    std::array<QWidget*, kPageCount> m_pages{};
    uikit::NumberedTimers* m_timers;
    uikit::HandOver m_window;
    std::unique_ptr<quillon::ShellUpdateTasks> m_updateTasks;
    std::vector<QString> m_titles;
    std::size_t m_nextTitle = 0;
};
