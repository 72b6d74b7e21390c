#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <QThread>

// The update checks and downloads run on threads of their own; these are their two tools.
namespace quillon {

/// A task on a thread of its own, with a stop request it looks at while it waits or fetches.
/// Stop() and the destructor ask it to stop and wait until it has ended.
class BackgroundTask {
public:
    using Body = std::function<void(const std::atomic<bool>& stop)>;

    BackgroundTask() = default;
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    /// Starts body on a new thread; false (and nothing started) while an earlier body runs.
    bool Start(Body body, QThread::Priority priority = QThread::NormalPriority);
    /// Sets the stop request without waiting.
    void RequestStop() { m_stop = true; }
    /// Sets the stop request and waits for the body to return.
    void Stop();
    bool IsRunning() const;

private:
    std::atomic<bool> m_stop{false};
    std::unique_ptr<QThread> m_thread;
};

/// The lock two tasks take in turn. Taking it gives up when the taker's stop request is set.
class TaskLock {
public:
    /// True once taken; false when stop was set first.
    bool Take(const std::atomic<bool>& stop);
    void Release() { m_mutex.unlock(); }

private:
    std::timed_mutex m_mutex;
};

/// Holds a TaskLock for a scope once taken.
class TaskLockHolder {
public:
    TaskLockHolder(TaskLock& lock, const std::atomic<bool>& stop) : m_lock(lock), m_taken(lock.Take(stop)) {}
    ~TaskLockHolder() {
        if (m_taken)
            m_lock.Release();
    }
    TaskLockHolder(const TaskLockHolder&) = delete;
    TaskLockHolder& operator=(const TaskLockHolder&) = delete;
    bool Taken() const { return m_taken; }

private:
    TaskLock& m_lock;
    bool m_taken;
};

}  // namespace quillon
