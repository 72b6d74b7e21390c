#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "monitortasks.h"

namespace monitor::testing {

struct Record {
    std::uint8_t type;
    std::vector<std::uint8_t> data;
    MonitorRecordSource::Result waitResult = MonitorRecordSource::Result::Done;
};

// Records the test queues, handed out one per wait/read pair; a wait with nothing queued blocks
// until a record comes or the stop event is set.
class QueuedSource : public monitor::MonitorRecordSource {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Record> records;
        bool stopped = false;
        std::size_t reads = 0;
    };

    explicit QueuedSource(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    Result WaitRecord(std::size_t& size) override {
        std::unique_lock lock(m_shared->mutex);
        m_shared->changed.wait(lock, [&] { return m_shared->stopped || !m_shared->records.empty(); });
        if (m_shared->stopped)
            return Result::Ended;
        size = 24 + m_shared->records.front().data.size();
        return m_shared->records.front().waitResult;
    }
    Result ReadRecord(std::size_t size, std::uint8_t& type, std::vector<std::uint8_t>& data) override {
        std::lock_guard lock(m_shared->mutex);
        EXPECT_LE(size, monitor::MonitorTasks::kRecordBuffer);
        type = m_shared->records.front().type;
        data = std::move(m_shared->records.front().data);
        m_shared->records.pop_front();
        ++m_shared->reads;
        m_shared->changed.notify_all();
        return Result::Done;
    }
    void Stop() override {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopped = true;
        m_shared->changed.notify_all();
    }

private:
    std::shared_ptr<Shared> m_shared;
};

}  // namespace monitor::testing
