/*
 * Runs the version check and the title feed as background tasks that share one lock, so their
 * server requests come one after the other, and hands the results to the window through its
 * delivery.
 */
#include "shelltasks.h"

#include "updatecheck.h"

namespace quillon {

ShellUpdateTasks::ShellUpdateTasks(UpdateServerSettings servers, platform::Delivery& window, Window calls)
    : m_servers(std::move(servers)), m_window(window), m_calls(std::move(calls)) {}

ShellUpdateTasks::~ShellUpdateTasks() {
    // A task waiting for the window must be let go before it can be waited for.
    m_window.Interrupt();
    // Both stops are requested before either wait, so the two tasks wind down together.
    m_versionTask.RequestStop();
    m_titleTask.RequestStop();
    m_versionTask.Stop();
    m_titleTask.Stop();
}

void ShellUpdateTasks::StartVersionCheck() {
    m_versionTask.Start([this](const std::atomic<bool>& stop) {
        const TaskLockHolder lock(m_updateLock, stop);
        if (!lock.Taken())
            return;
        if (CheckVersionOnServers(m_servers, &stop) == 1 && !stop)
            m_window.Deliver(m_calls.showNewVersion);
    });
}

void ShellUpdateTasks::StartTitleFeed() {
    m_titleTask.Start(
        [this](const std::atomic<bool>& stop) {
            const TaskLockHolder lock(m_updateLock, stop);
            if (!lock.Taken())
                return;
            const std::vector<QString> titles = FetchTitles(m_servers, &stop);
            // The posted call owns copies of the callback and the titles, so it needs nothing of
            // the ended task.
            if (!titles.empty() && !stop)
                m_window.Post([call = m_calls.rotateTitles, titles] { call(titles); });
        },
        QThread::LowestPriority);
}

}  // namespace quillon
