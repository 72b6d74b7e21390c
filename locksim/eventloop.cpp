#include "eventloop.h"

#include <cerrno>
#include <climits>
#include <vector>

#include <poll.h>

namespace locksim {

EventLoop::TimerId EventLoop::AddTimer(Clock::time_point due, std::function<void()> fn) {
    const TimerId id = m_nextTimer++;
    m_timers.emplace(std::make_pair(due, id), std::move(fn));
    m_timerDue.emplace(id, due);
    return id;
}

void EventLoop::CancelTimer(TimerId id) {
    const auto it = m_timerDue.find(id);
    if (it == m_timerDue.end())
        return;
    m_timers.erase({it->second, id});
    m_timerDue.erase(it);
}

void EventLoop::Watch(int fd, short events, std::function<void(short revents)> fn) {
    m_watchers[fd] = Watcher{events, m_nextGeneration++, std::move(fn)};
}

void EventLoop::SetEvents(int fd, short events) {
    const auto it = m_watchers.find(fd);
    if (it != m_watchers.end())
        it->second.events = events;
}

void EventLoop::Unwatch(int fd) { m_watchers.erase(fd); }

void EventLoop::RunDueTimers() {
    while (!m_stopped && !m_timers.empty()) {
        const auto first = m_timers.begin();
        if (first->first.first > Clock::now())
            return;
        auto fn = std::move(first->second);
        m_timerDue.erase(first->first.second);
        m_timers.erase(first);
        fn();
    }
}

int EventLoop::PollTimeoutMs() const {
    if (m_timers.empty())
        return -1;
    const auto wait = m_timers.begin()->first.first - Clock::now();
    if (wait <= Clock::duration::zero())
        return 0;
    // Rounded up, so the loop does not wake just before a timer and spin until it is due.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

bool EventLoop::Run() {
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> generations;
    while (!m_stopped) {
        RunDueTimers();
        if (m_stopped)
            break;
        fds.clear();
        generations.clear();
        for (const auto& [fd, watcher] : m_watchers) {
            fds.push_back({fd, watcher.events, 0});
            generations.push_back(watcher.generation);
        }
        if (::poll(fds.data(), fds.size(), PollTimeoutMs()) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        for (std::size_t i = 0; i < fds.size() && !m_stopped; ++i) {
            if (fds[i].revents == 0)
                continue;
            const auto it = m_watchers.find(fds[i].fd);
            // An earlier callback of this round may have closed the fd and reused its number.
            if (it == m_watchers.end() || it->second.generation != generations[i])
                continue;
            // A copy, since the callback may unwatch itself.
            const auto fn = it->second.fn;
            fn(fds[i].revents);
        }
    }
    return true;
}

}  // namespace locksim
