#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
class WakeEvent;
}

/// A background task driven by a manual-reset event, as the network page's connect and Ping
/// tasks are: the thread waits for the event and runs its work; Quit ends it at once, also out
/// of a wait or a pause of the work.
class EventTask {
public:
    using Work = std::function<void(EventTask& task)>;

    explicit EventTask(Work work);
    ~EventTask();
    EventTask(const EventTask&) = delete;
    EventTask& operator=(const EventTask&) = delete;

    /// Starts the thread; false when it cannot be started.
    bool Start();
    void Set();
    void Reset();
    bool IsSet() const;
    /// Sets the quit flag, wakes every wait and joins the thread.
    void Quit();

    // For the work, on the task's thread.
    bool Quitting() const;
    /// Waits up to ms; false when quitting.
    bool Pause(std::chrono::milliseconds ms);
    /// Signalled when quitting, for waits outside the task (a connect, a ping).
    const platform::WakeEvent& QuitEvent() const { return *m_quitEvent; }

private:
    void Loop();

    Work m_work;
    std::unique_ptr<platform::WakeEvent> m_quitEvent;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
    bool m_quit = false;
    std::thread m_thread;
};
