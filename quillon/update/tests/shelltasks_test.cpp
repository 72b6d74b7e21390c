/*
 * Checks how the two background tasks share the update lock, reach the window and end. The
 * callbacks given to the tasks count their calls, keep the titles and note whether they ran on the
 * test's own thread, which plays the window thread. Tests wait by pumping the event loop, since
 * the callbacks run from there. Table tests build a new task object per case, whose destructor
 * stops and joins both tasks.
 */
#include "shelltasks.h"

#include <gtest/gtest.h>

#include <QThread>

#include "eventloop.h"
#include "handover.h"
#include "httptestserver.h"

using namespace quillon;
using platform::testing::HttpTestServer;
using uikit::testing::WaitUntil;

namespace {

constexpr char kMarker[] = "ABCDEFG";
const QString kVersionPath = QStringLiteral("/up/VERSIONEx.xml");
const QString kTitlePath = QStringLiteral("/up/FennickTitleInfoEx.xml");

class Tasks : public ::testing::Test {
protected:
    UpdateServerSettings Servers(bool addresses = true) const {
        if (!addresses)
            return {{}, {}, QStringLiteral("up"), QString::fromLatin1(kMarker)};
        return {m_primary.Address(), m_secondary.Address(), QStringLiteral("up"), QString::fromLatin1(kMarker)};
    }
    ShellUpdateTasks::Window Calls() {
        return {[this] {
                    // Once false, the flag stays false, so one check at the end of a test covers
                    // all earlier calls.
                    m_onWindowThread = m_onWindowThread && QThread::currentThread() == m_main;
                    ++m_newVersionShown;
                    if (m_whileShown)
                        m_whileShown();
                },
                [this](const std::vector<QString>& titles) {
                    m_onWindowThread = m_onWindowThread && QThread::currentThread() == m_main;
                    m_titles = titles;
                    ++m_titleLists;
                }};
    }

    QThread* const m_main = QThread::currentThread();
    HttpTestServer m_primary;
    HttpTestServer m_secondary;
    uikit::HandOver m_window;
    int m_newVersionShown = 0;
    int m_titleLists = 0;
    bool m_onWindowThread = true;
    std::vector<QString> m_titles;
    // Lets a test act while the new-version message counts as open, that is, inside the callback.
    std::function<void()> m_whileShown;
};

TEST_F(Tasks, VersionCheckShowsTheMessageOnlyForANewerVersion) {
    // In the second row a valid 180 on the primary settles the matter, so the secondary's 181 is
    // not used. In the third, the seven X's are as long as the marker, so only their content
    // rejects the file, and the secondary's 181 counts.
    const struct {
        QByteArray primary, secondary;  // empty: the connection closes without an answer
        bool addresses;
        int shown;
    } cases[] = {
        {QByteArray(kMarker) + "181", {}, true, 1},
        {QByteArray(kMarker) + "180", QByteArray(kMarker) + "181", true, 0},
        {"XXXXXXX180", QByteArray(kMarker) + "181", true, 1},
        {{}, {}, true, 0},
        {QByteArray(kMarker) + "181", QByteArray(kMarker) + "181", false, 0},
    };
    for (const auto& c : cases) {
        // Removes the routes of the previous case, which would otherwise still answer.
        m_primary.SetRoute(kVersionPath, {});
        m_secondary.SetRoute(kVersionPath, {});
        if (!c.primary.isEmpty())
            m_primary.Serve(kVersionPath, c.primary);
        if (!c.secondary.isEmpty())
            m_secondary.Serve(kVersionPath, c.secondary);
        // The servers outlive the cases and keep adding to their request lists, so the count is
        // taken beforehand and compared.
        const qsizetype asked = m_primary.Requests().size() + m_secondary.Requests().size();
        m_newVersionShown = 0;
        {
            // The previous case's task object interrupted the window when it was destroyed; it has
            // to be opened again before new deliveries.
            m_window.Open();
            ShellUpdateTasks tasks(Servers(c.addresses), m_window, Calls());
            tasks.StartVersionCheck();
            ASSERT_TRUE(WaitUntil([&] { return !tasks.IsRunning(); }));
        }
        EXPECT_EQ(m_newVersionShown, c.shown) << c.primary.toStdString();
        if (!c.addresses) {
            EXPECT_EQ(m_primary.Requests().size() + m_secondary.Requests().size(), asked);
        }
    }
    EXPECT_TRUE(m_onWindowThread);
}

// Line breaks are dropped, so "ABCDEFG", CR LF, "C#" gives the title "ABCDEFGC". "ABCDEFG$" has
// the marker but no '#', hence no title and no call to the window.
TEST_F(Tasks, TitleFeedTakesTheFirstListWithTheMarker) {
    const struct {
        QByteArray primary, secondary;
        std::vector<QString> titles;
    } cases[] = {
        {"ABCDEFG A#B#$", "ABCDEFG C#$", {QStringLiteral("ABCDEFG A"), QStringLiteral("B")}},
        {"A#B#$", "ABCDEFG\r\nC#D#$", {QStringLiteral("ABCDEFGC"), QStringLiteral("D")}},
        {"A#B#$", "C#D#$", {}},
        {"ABCDEFG$", "", {}},
    };
    for (const auto& c : cases) {
        m_primary.Serve(kTitlePath, c.primary);
        m_secondary.Serve(kTitlePath, c.secondary);
        m_titles.clear();
        m_titleLists = 0;
        m_window.Open();
        {
            ShellUpdateTasks tasks(Servers(), m_window, Calls());
            tasks.StartTitleFeed();
            ASSERT_TRUE(WaitUntil([&] { return !tasks.IsRunning(); }));
            // Titles are posted without waiting for the window, so the call may still be queued
            // when the task has ended.
            uikit::testing::Pump(20);
        }
        EXPECT_EQ(m_titles, c.titles) << c.primary.toStdString();
        EXPECT_EQ(m_titleLists, c.titles.empty() ? 0 : 1);
    }
    EXPECT_TRUE(m_onWindowThread);
}

TEST_F(Tasks, TitleFeedWaitsWhileTheNewVersionMessageIsOpen) {
    m_primary.Serve(kVersionPath, QByteArray(kMarker) + "181");
    m_primary.Serve(kTitlePath, "ABCDEFG#$");
    ShellUpdateTasks tasks(Servers(), m_window, Calls());
    // Starts at -1 so that the later comparison with 0 also proves the callback ran.
    qsizetype titleRequestsWhileShown = -1;
    // Starts the feed while the version check still holds the update lock. No title request may
    // arrive during the pump; after the callback returns, the lock is released and the feed
    // delivers its single title.
    m_whileShown = [&] {
        tasks.StartTitleFeed();
        uikit::testing::Pump(300);
        titleRequestsWhileShown = m_primary.Requests().count(kTitlePath);
    };
    tasks.StartVersionCheck();
    ASSERT_TRUE(WaitUntil([&] { return m_titleLists == 1; }));
    EXPECT_EQ(titleRequestsWhileShown, 0);
    EXPECT_EQ(m_titles, std::vector<QString>{QStringLiteral("ABCDEFG")});
}

TEST_F(Tasks, EndingWhileServersKeepSilentDoesNotWaitForThem) {
    m_primary.Silent(kVersionPath);
    m_primary.Silent(kTitlePath);
    {
        ShellUpdateTasks tasks(Servers(), m_window, Calls());
        tasks.StartVersionCheck();
        tasks.StartTitleFeed();
        // One request is all there can be: the first task holds the lock on a silent server and
        // the second waits for the lock. Leaving the block must end both.
        ASSERT_TRUE(WaitUntil([&] { return m_primary.Requests().size() == 1; }));
    }
    EXPECT_EQ(m_newVersionShown, 0);
    EXPECT_EQ(m_titleLists, 0);
}

}  // namespace
