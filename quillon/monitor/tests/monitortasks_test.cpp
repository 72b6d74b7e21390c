#include "monitortasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "delivery.h"
#include "queuedsource.h"
#include "monitorsink.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Result = monitor::MonitorRecordSource::Result;
using monitor::testing::QueuedSource;
using monitor::testing::Record;

// The window: runs every call at once on the calling task's thread, one at a time, and keeps the
// rows in the order they arrive.
class Window : public platform::Delivery, public MonitorSink {
public:
    bool Deliver(const std::function<void()>& call) override {
        std::lock_guard lock(m_mutex);
        call();
        m_changed.notify_all();
        return true;
    }
    void Post(const std::function<void()>& call) override { Deliver(call); }
    void Interrupt() override {}
    void Resume() override {}

    void MonitorState(bool opened) override { m_rows.push_back(opened ? "O" : "C"); }
    void MonitorSent(const std::uint8_t* bytes, std::size_t count) override { Add("S", bytes, count); }
    void MonitorReceived(const std::uint8_t* bytes, std::size_t count) override { Add("R", bytes, count); }

    std::vector<std::string> WaitForRows(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_rows.size() >= count; });
        return m_rows;
    }

private:
    void Add(const char* type, const std::uint8_t* bytes, std::size_t count) {
        m_rows.push_back(std::string(type) + ":" + std::string(bytes, bytes + count));
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_rows;
};

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

class MonitorTasksTest : public ::testing::Test {
protected:
    // A delivery period no test waits for, unless it asks for one.
    void Start(int periodMs = 3600 * 1000) {
        m_tasks = std::make_unique<monitor::MonitorTasks>(std::make_unique<QueuedSource>(m_shared), m_window,
                                                          m_window, [this] { ++m_errors; }, periodMs);
        m_tasks->Start();
    }
    void Queue(std::vector<Record> records) {
        std::lock_guard lock(m_shared->mutex);
        for (Record& record : records)
            m_shared->records.push_back(std::move(record));
        m_shared->changed.notify_all();
    }
    void WaitAllRead() {
        std::unique_lock lock(m_shared->mutex);
        m_shared->changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_shared->records.empty(); });
    }

    std::shared_ptr<QueuedSource::Shared> m_shared = std::make_shared<QueuedSource::Shared>();
    Window m_window;
    std::atomic<int> m_errors{0};
    std::unique_ptr<monitor::MonitorTasks> m_tasks;
};

}  // namespace

TEST_F(MonitorTasksTest, RowsKeepTheOrderThePortSawEvenWithinOnePeriod) {
    Start();
    Queue({{0, {}},
           {1, Text("ab")},
           {1, Text("c")},
           {2, Text("AT\r")},
           {1, Text("OK")},
           {7, Text("unknown type")},
           {2, {}},
           {3, {}}});
    // The "C" row comes last: the received bytes before it are not left for the next delivery.
    // (An empty sent record is handed on; the list adds no row for it.)
    EXPECT_EQ(m_window.WaitForRows(6), (std::vector<std::string>{"O", "R:abc", "S:AT\r", "R:OK", "S:", "C"}));
}

TEST_F(MonitorTasksTest, DeliveryTaskHandsReceivedBytesOverWithoutAnyOtherEvent) {
    Start(monitor::MonitorTasks::kDeliveryPeriodMs);
    Queue({{1, Text("x")}, {1, Text("yz")}});
    EXPECT_EQ(m_window.WaitForRows(1).at(0).substr(0, 3), "R:x");
}

TEST_F(MonitorTasksTest, StopEndsTheMonitorTaskAndShowsWhatWasLeft) {
    Start();
    Queue({{1, Text("tail")}});
    WaitAllRead();
    EXPECT_FALSE(m_tasks->MonitorEnded());
    m_tasks->StopMonitor();
    EXPECT_EQ(m_window.WaitForRows(1), std::vector<std::string>{"R:tail"});
}

TEST_F(MonitorTasksTest, FailedRequestEndsTheTaskWithItsErrorAndAQuietEndWithout) {
    const std::pair<Result, int> cases[] = {{Result::Failed, 1}, {Result::Ended, 0}};
    for (const auto& [result, errors] : cases) {
        m_shared = std::make_shared<QueuedSource::Shared>();
        m_errors = 0;
        Start();
        Queue({{2, Text("before")}, {2, Text("never"), result}});
        EXPECT_EQ(m_window.WaitForRows(1).back(), "S:before");
        for (int i = 0; i < 1000 && !m_tasks->MonitorEnded(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(m_tasks->MonitorEnded());
        EXPECT_EQ(m_errors, errors);
        {
            std::lock_guard lock(m_shared->mutex);
            EXPECT_EQ(m_shared->reads, 1u) << "the failed wait reads nothing";
        }
        m_tasks.reset();
    }
}
