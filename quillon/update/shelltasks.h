#pragma once

#include <functional>
#include <vector>

#include <QString>

#include "backgroundtask.h"
#include "delivery.h"
#include "softsettings.h"

namespace quillon {

/// The two tasks the main window starts when automatic update checks are on: the version check
/// and the title feed. They share the update lock and reach the window only through its delivery.
class ShellUpdateTasks {
public:
    struct Window {
        /// Runs on the window thread while the version check holds the update lock: the new-version
        /// message is open for as long as it runs.
        std::function<void()> showNewVersion;
        /// Runs on the window thread with the titles of an accepted, non-empty title list.
        std::function<void(const std::vector<QString>& titles)> rotateTitles;
    };

    ShellUpdateTasks(UpdateServerSettings servers, platform::Delivery& window, Window calls);
    /// Stops both tasks and waits for them.
    ~ShellUpdateTasks();

    /// Takes the update lock, checks the primary then the secondary server and, for a newer
    /// version, shows the new-version message before it lets the lock go.
    void StartVersionCheck();
    /// Takes the update lock, fetches the title list (primary, then secondary without the marker
    /// word) and hands its titles to the window.
    void StartTitleFeed();

    bool IsRunning() const { return m_versionTask.IsRunning() || m_titleTask.IsRunning(); }

private:
    const UpdateServerSettings m_servers;
    platform::Delivery& m_window;
    const Window m_calls;
    TaskLock m_updateLock;
    BackgroundTask m_versionTask;
    BackgroundTask m_titleTask;
};

}  // namespace quillon
