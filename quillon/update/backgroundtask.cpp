/*
 * Runs a body on its own thread with a shared stop flag, and lets waiting for a lock end on such a
 * flag.
 */
#include "backgroundtask.h"

#include <chrono>

namespace quillon {

namespace {
constexpr std::chrono::milliseconds kLockPoll{50};
}

BackgroundTask::~BackgroundTask() {
    Stop();
}

bool BackgroundTask::Start(Body body, QThread::Priority priority) {
    if (IsRunning())
        return false;
    if (m_thread)
        m_thread->wait();
    // Cleared only after the earlier thread has ended, so its body cannot miss a stop request.
    m_stop = false;
    m_thread.reset(QThread::create([this, body = std::move(body)] { body(m_stop); }));
    m_thread->start(priority);
    return true;
}

void BackgroundTask::Stop() {
    m_stop = true;
    if (m_thread)
        m_thread->wait();
}

bool BackgroundTask::IsRunning() const {
    return m_thread && !m_thread->isFinished();
}

bool TaskLock::Take(const std::atomic<bool>& stop) {
    while (!stop.load()) {
        // Waiting in 50 ms slices lets a set stop flag be noticed while another task holds the
        // lock.
        if (m_mutex.try_lock_for(kLockPoll))
            return true;
    }
    return false;
}

}  // namespace quillon
