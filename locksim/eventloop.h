#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>

namespace locksim {

/// A single-threaded poll() loop with a timer queue. Callbacks may add and remove watches and
/// timers, including their own.
class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    using TimerId = std::uint64_t;

    /// Calls fn once at due or soon after; the id serves CancelTimer and is never 0.
    TimerId AddTimer(Clock::time_point due, std::function<void()> fn);

    /// Drops a timer that has not fired; fired, cancelled or zero ids are ignored.
    void CancelTimer(TimerId id);

    /// Calls fn with the revents whenever fd reports one of events, an error or a hang-up.
    void Watch(int fd, short events, std::function<void(short revents)> fn);

    /// Changes the events a watched fd waits for.
    void SetEvents(int fd, short events);

    /// Stops watching fd; call it before the fd is closed.
    void Unwatch(int fd);

    /// Makes Run return once the current callback is done.
    void Stop() { m_stopped = true; }

    /// Dispatches timers and fd events until Stop; false when poll itself fails.
    bool Run();

private:
    struct Watcher {
        short events;
        std::uint64_t generation;
        std::function<void(short)> fn;
    };

    void RunDueTimers();
    int PollTimeoutMs() const;

    std::map<std::pair<Clock::time_point, TimerId>, std::function<void()>> m_timers;
    std::unordered_map<TimerId, Clock::time_point> m_timerDue;
    std::unordered_map<int, Watcher> m_watchers;
    TimerId m_nextTimer = 1;
    std::uint64_t m_nextGeneration = 1;
    bool m_stopped = false;
};

}  // namespace locksim
