#include "reactor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/epoll.h>

#include "socketutil.h"

namespace platform {

namespace {

constexpr int kBatch = 64;
constexpr std::uint64_t kWakeKey = 0;  // fd watches carry a token of at least 1 in the high half

std::uint32_t ToEpoll(Reactor::Events events) {
    std::uint32_t out = 0;
    if (events & Reactor::kReadable)
        out |= EPOLLIN;
    if (events & Reactor::kWritable)
        out |= EPOLLOUT;
    return out;
}

Reactor::Events FromEpoll(std::uint32_t events) {
    Reactor::Events out = 0;
    if (events & (EPOLLIN | EPOLLPRI))
        out |= Reactor::kReadable;
    if (events & EPOLLOUT)
        out |= Reactor::kWritable;
    if (events & EPOLLHUP)
        out |= Reactor::kHangUp;
    if (events & EPOLLERR)
        out |= Reactor::kError;
    return out;
}

std::uint64_t Key(std::uint32_t token, int fd) {
    return (static_cast<std::uint64_t>(token) << 32) | static_cast<std::uint32_t>(fd);
}

}  // namespace

struct Reactor::State {
    using Clock = std::chrono::steady_clock;
    struct Watch {
        std::uint32_t token = 0;
        std::shared_ptr<Handler> handler;
    };

    UniqueFd epoll;
    int epollError = 0;
    WakeEvent wake;
    std::atomic<bool> quit{false};

    std::mutex mutex;
    std::unordered_map<int, Watch> watches;
    std::uint32_t nextToken = 1;
    std::vector<Task> posted;
    std::multimap<Clock::time_point, Task> timers;
    std::thread thread;
    std::mutex joinMutex;  // two threads may wait for the end at once; only one joins
    std::thread::id loopId;
    bool started = false;
    bool driven = false;       // the caller's event loop runs it (StartDriven)
    bool dispatching = false;  // driven: a DispatchReady is under way
    bool ended = false;
    std::condition_variable endedChanged;

    int TimeoutMs() {
        std::lock_guard lock(mutex);
        if (!posted.empty())
            return 0;
        if (timers.empty())
            return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(timers.begin()->first - Clock::now());
        return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
    }
};

void Reactor::JoinThread(State& state) {
    std::lock_guard lock(state.joinMutex);
    if (state.thread.joinable())
        state.thread.join();
}

Reactor::Reactor() : m_state(std::make_shared<State>()) {
    m_state->epoll.Reset(::epoll_create1(EPOLL_CLOEXEC));
    m_state->epollError = m_state->epoll.Valid() ? 0 : errno;
}

Reactor::~Reactor() {
    Quit();
    std::unique_lock lock(m_state->mutex);
    if (!m_state->started)
        return;
    if (std::this_thread::get_id() == m_state->loopId && !m_state->ended) {
        // Destroyed by one of its own handlers: the loop sees quit and ends on its own (a driven
        // one keeps the state until its DispatchReady returns).
        if (m_state->thread.joinable())
            m_state->thread.detach();
        return;
    }
    m_state->endedChanged.wait(lock, [&] { return m_state->ended; });
    lock.unlock();
    JoinThread(*m_state);
    // Handlers may own descriptors; release them here rather than whenever the state goes.
    std::unordered_map<int, State::Watch> watches;
    lock.lock();
    watches.swap(m_state->watches);
    m_state->timers.clear();
    m_state->posted.clear();
}

bool Reactor::Prepare(int& error) {
    if (m_state->started) {
        error = EALREADY;
        return false;
    }
    if (!m_state->epoll.Valid() || !m_state->wake.Valid()) {
        error = m_state->epoll.Valid() ? EMFILE : m_state->epollError;
        return false;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeKey;
    if (::epoll_ctl(m_state->epoll.Get(), EPOLL_CTL_ADD, m_state->wake.Fd(), &event) != 0) {
        error = errno;
        return false;
    }
    return true;
}

bool Reactor::Start(int& error) {
    std::lock_guard lock(m_state->mutex);
    if (!Prepare(error))
        return false;
    try {
        m_state->thread = std::thread(&Reactor::Loop, m_state);
    } catch (const std::system_error& e) {
        error = e.code().value();
        return false;
    }
    m_state->loopId = m_state->thread.get_id();
    m_state->started = true;
    return true;
}

bool Reactor::StartDriven(int& error) {
    std::lock_guard lock(m_state->mutex);
    if (!Prepare(error))
        return false;
    m_state->loopId = std::this_thread::get_id();
    m_state->driven = true;
    m_state->started = true;
    return true;
}

int Reactor::PollFd() const {
    return m_state->epoll.Get();
}

bool Reactor::DispatchReady() {
    const std::shared_ptr<State> state = m_state;  // a handler may destroy this reactor
    {
        std::lock_guard lock(state->mutex);
        if (state->quit.load())
            return false;
        if (state->dispatching)
            return true;  // a handler's nested event loop: the outer dispatch goes on afterwards
        state->dispatching = true;
    }
    RunOnce(*state, 0);
    std::lock_guard lock(state->mutex);
    state->dispatching = false;
    if (!state->quit.load())
        return true;
    state->ended = true;
    state->endedChanged.notify_all();
    return false;
}

int Reactor::NextTimeoutMs() const {
    return m_state->TimeoutMs();
}

void Reactor::Quit() {
    m_state->quit = true;
    if (m_state->wake.Valid())
        m_state->wake.Signal();
    std::lock_guard lock(m_state->mutex);
    if (m_state->driven && !m_state->dispatching && !m_state->ended) {
        m_state->ended = true;
        m_state->endedChanged.notify_all();
    }
}

bool Reactor::Join(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_state->mutex);
    if (!m_state->started)
        return true;
    if (std::this_thread::get_id() == m_state->loopId)
        return m_state->ended;  // a driven reactor ends on its thread once no dispatch is under way
    if (!m_state->endedChanged.wait_for(lock, limit, [&] { return m_state->ended; }))
        return false;
    lock.unlock();
    JoinThread(*m_state);
    return true;
}

bool Reactor::InLoopThread() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->started && std::this_thread::get_id() == m_state->loopId;
}

bool Reactor::Add(int fd, Events events, Handler handler, int& error) {
    std::lock_guard lock(m_state->mutex);
    if (!m_state->epoll.Valid()) {
        error = EBADF;
        return false;
    }
    const std::uint32_t token = m_state->nextToken++;
    if (m_state->nextToken == 0)
        m_state->nextToken = 1;
    epoll_event event{};
    event.events = ToEpoll(events);
    event.data.u64 = Key(token, fd);
    if (::epoll_ctl(m_state->epoll.Get(), EPOLL_CTL_ADD, fd, &event) != 0) {
        error = errno;
        return false;
    }
    m_state->watches[fd] = State::Watch{token, std::make_shared<Handler>(std::move(handler))};
    return true;
}

bool Reactor::Modify(int fd, Events events, int& error) {
    std::lock_guard lock(m_state->mutex);
    const auto found = m_state->watches.find(fd);
    if (found == m_state->watches.end()) {
        error = ENOENT;
        return false;
    }
    epoll_event event{};
    event.events = ToEpoll(events);
    event.data.u64 = Key(found->second.token, fd);
    if (::epoll_ctl(m_state->epoll.Get(), EPOLL_CTL_MOD, fd, &event) != 0) {
        error = errno;
        return false;
    }
    return true;
}

void Reactor::Remove(int fd) {
    std::shared_ptr<Handler> released;
    {
        std::lock_guard lock(m_state->mutex);
        const auto found = m_state->watches.find(fd);
        if (found == m_state->watches.end())
            return;
        released = std::move(found->second.handler);
        m_state->watches.erase(found);
        // Under the lock, so an Add of the same descriptor number never meets the old entry.
        ::epoll_ctl(m_state->epoll.Get(), EPOLL_CTL_DEL, fd, nullptr);
    }
}

void Reactor::Post(Task task) {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->posted.push_back(std::move(task));
    }
    m_state->wake.Signal();
}

void Reactor::PostAfter(std::chrono::milliseconds delay, Task task) {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->timers.emplace(State::Clock::now() + delay, std::move(task));
    }
    m_state->wake.Signal();  // the loop may be waiting with a later deadline
}

void Reactor::Loop(const std::shared_ptr<State>& state) {
    while (!state->quit.load()) {
        if (!RunOnce(*state, state->TimeoutMs()))
            break;
    }
    std::lock_guard lock(state->mutex);
    state->ended = true;
    state->endedChanged.notify_all();
}

bool Reactor::RunOnce(State& state, int timeoutMs) {
    epoll_event events[kBatch];
    const int ready = ::epoll_wait(state.epoll.Get(), events, kBatch, timeoutMs);
    if (ready < 0 && errno != EINTR)
        return false;
    for (int i = 0; i < ready && !state.quit.load(); ++i) {
        const std::uint64_t key = events[i].data.u64;
        if (key == kWakeKey) {
            state.wake.Clear();
            continue;
        }
        const int fd = static_cast<int>(static_cast<std::uint32_t>(key));
        std::shared_ptr<Handler> handler;
        {
            // A handler earlier in this batch may have removed or replaced this watch.
            std::lock_guard lock(state.mutex);
            const auto found = state.watches.find(fd);
            if (found != state.watches.end() && Key(found->second.token, fd) == key)
                handler = found->second.handler;
        }
        if (handler)
            (*handler)(FromEpoll(events[i].events));
    }

    std::vector<Task> tasks;
    {
        std::lock_guard lock(state.mutex);
        tasks.swap(state.posted);
        const auto now = State::Clock::now();
        while (!state.timers.empty() && state.timers.begin()->first <= now) {
            tasks.push_back(std::move(state.timers.begin()->second));
            state.timers.erase(state.timers.begin());
        }
    }
    for (auto& task : tasks) {
        if (state.quit.load())
            break;
        task();
    }
    return true;
}

}  // namespace platform
